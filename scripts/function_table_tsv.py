#!/usr/bin/env python3
"""Writes the worksheet function table of a Markdown design document as tab-separated rows.

    scripts/function_table_tsv.py DOCUMENT.md > tests/data/function-table.tsv

The table is the one headed "No. | Name | Args | Cl." with three functions side by side on each
line. Every function becomes one row: number, name, argument count (-1 for a variable count) and
argument class (R, V or A), sorted by number. tests/formula/function_table_data_test.cpp holds the
library's table to these rows.
"""
import re
import sys


def main(path):
    rows = []
    in_table = False
    with open(path, encoding="utf-8") as document:
        for line in document:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[:4] == ["No.", "Name", "Args", "Cl."]:
                in_table = True
                continue
            if not in_table:
                continue
            if not line.startswith("|"):
                break
            if set("".join(cells)) <= set("-"):
                continue
            if len(cells) % 4 != 0:
                sys.exit("unexpected line: " + line)
            for i in range(0, len(cells), 4):
                number, name, args, klass = cells[i:i + 4]
                if not number:
                    continue
                if not re.fullmatch(r'"[^"]+"', name) or klass not in ("R", "V", "A"):
                    sys.exit("unexpected entry: " + " | ".join(cells[i:i + 4]))
                rows.append((int(number), name.strip('"'), -1 if args == "var" else int(args), klass))
    if not rows:
        sys.exit("no function table found")
    rows.sort()
    print("# number\tname\targs\tclass")
    for number, name, args, klass in rows:
        print(f"{number}\t{name}\t{args}\t{klass}")


if __name__ == "__main__":
    main(sys.argv[1])
