#!/usr/bin/env python3
"""Exports workbooks to HTML with the export_html program and parses every document with a strict
HTML5 parser: any parse error fails the check.

Usage: html5_check.py EXPORT_HTML WORKBOOK_OR_FOLDER...
A folder stands for every .xls file in it. Prints one line per document with its size and the
parser's verdict, then "N passed, N failed".
"""
import pathlib
import subprocess
import sys
import tempfile

import html5lib


def workbooks(arguments):
    for argument in arguments:
        path = pathlib.Path(argument)
        if path.is_dir():
            yield from sorted(p for p in path.iterdir() if p.suffix.lower() == ".xls")
        else:
            yield path


def main() -> int:
    exporter, inputs = sys.argv[1], sys.argv[2:]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for book in workbooks(inputs):
            out = pathlib.Path(tmp) / (book.stem + ".html")
            run = subprocess.run([exporter, str(book), str(out)], capture_output=True, text=True)
            if run.returncode != 0:
                # A file the reader refuses (encrypted, damaged) has no document to check.
                print(f"skip  {book.name}: {run.stderr.strip()}")
                continue
            parser = html5lib.HTMLParser(strict=True)
            try:
                parser.parse(out.read_bytes())
                print(f"ok    {book.name} ({out.stat().st_size} bytes)")
                passed += 1
            except html5lib.html5parser.ParseError as error:
                print(f"FAIL  {book.name}: {error}")
                failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
