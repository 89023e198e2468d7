#!/usr/bin/env python3
"""Fails when a source of the workbook library includes a header of a layer it may not depend on.

The library's layers and the edges between them (docs/ARCHITECTURE.md draws them):

    base     the shared ground: memory, code page, result codes, values, byte buffers
    storage  compound files                        -> base
    formula  compilation and evaluation            -> base, the extern sheet table
    format   number formats: a value's shown text  -> base
    model    the workbook in memory                -> base, formula, format, the extern sheet table
    read     the record reader                     -> base, storage, model, formula
    write    the BIFF8 writer                      -> base, storage, model, formula
    export   the HTML export                       -> base, model, formula, format

Two edges go against the direction, each tied to one file: the workbook's Open hands the file to
the reader (model/workbook_links.cpp includes read/xlsread.h), and the table of 3-D sheet
references, which the reader fills and formulas resolve through, lives with the reader
(read/xlsExtern.h) but depends on base alone.

Usage: check_layers.py [SOURCE_ROOT]   (default: the checkout this script is in)
"""
import pathlib
import re
import sys

ALLOWED = {
    "base": set(),
    "storage": {"base"},
    "formula": {"base"},
    "format": {"base"},
    "model": {"base", "formula", "format"},
    "read": {"base", "storage", "model", "formula", "format"},
    "write": {"base", "storage", "model", "formula", "format"},
    "export": {"base", "model", "formula", "format"},
}
# Single headers any layer above base may include, whatever their folder: the extern sheet table.
SHARED_HEADERS = {"read/xlsExtern.h"}
# (including file, included header) pairs that go against the direction on purpose.
EXCEPTIONS = {("model/workbook_links.cpp", "read/xlsread.h")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"xls/([a-z]+)/([^"]+)"', re.M)


def check(root: pathlib.Path) -> list:
    problems = []
    lib = root / "xls"
    for path in sorted(lib.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(lib).as_posix()
        layer = rel.split("/", 1)[0]
        if layer not in ALLOWED:
            problems.append(f"xls/{rel}: folder '{layer}' is no known layer")
            continue
        for m in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
            target_layer, header = m.group(1), m.group(1) + "/" + m.group(2)
            if target_layer == layer or target_layer in ALLOWED[layer]:
                continue
            if layer != "base" and header in SHARED_HEADERS:
                continue
            if (rel, header) in EXCEPTIONS:
                continue
            problems.append(f"xls/{rel} includes xls/{header}: {layer} may not depend on {target_layer}")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layers")
        return 1
    print("check_layers: every include follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
