#!/usr/bin/python3
"""Writes the message workbooks that the window's tests and the demo read.

Each workbook is described here as sheets of (row, col, value) cells and written by a spreadsheet
program (Gnumeric's ssconvert, from its own XML format) as an Excel 97-2003 file, so the tests read
files that a real spreadsheet wrote. Run it again after changing a description:

    tests/data/app/make_workbooks.py        (needs the gnumeric package)
"""
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))


class F:
    """A formula cell: the text after '='."""

    def __init__(self, text):
        self.text = text


class D:
    """A number shown with a date format."""

    def __init__(self, serial, fmt="m/d/yyyy"):
        self.serial = serial
        self.fmt = fmt


class S:
    """A text cell, even when it looks like a number."""

    def __init__(self, text):
        self.text = text


def cell_xml(row, col, value):
    if isinstance(value, F):
        return f'<gnm:Cell Row="{row}" Col="{col}">={escape(value.text)}</gnm:Cell>'
    if isinstance(value, D):
        return f'<gnm:Cell Row="{row}" Col="{col}" ValueType="40">{value.serial!r}</gnm:Cell>'
    if isinstance(value, bool):
        return f'<gnm:Cell Row="{row}" Col="{col}" ValueType="20">{"TRUE" if value else "FALSE"}</gnm:Cell>'
    if isinstance(value, (int, float)):
        return f'<gnm:Cell Row="{row}" Col="{col}" ValueType="40">{value!r}</gnm:Cell>'
    text = value.text if isinstance(value, S) else value
    return f'<gnm:Cell Row="{row}" Col="{col}" ValueType="60">{escape(text)}</gnm:Cell>'


def sheet_xml(name, column_a, extra=(), hidden=False):
    """column_a: values of A1, A2, ... (None leaves a cell out); extra: (row, col, value)."""
    cells = [(r, 0, v) for r, v in enumerate(column_a) if v is not None] + list(extra)
    styles = []
    for r, c, v in cells:
        if isinstance(v, D):
            styles.append(
                f'<gnm:StyleRegion startCol="{c}" startRow="{r}" endCol="{c}" endRow="{r}">'
                f'<gnm:Style Format="{escape(v.fmt)}"/></gnm:StyleRegion>')
    visibility = "GNM_SHEET_VISIBILITY_HIDDEN" if hidden else "GNM_SHEET_VISIBILITY_VISIBLE"
    return (f'<gnm:Sheet Visibility="{visibility}"><gnm:Name>{escape(name)}</gnm:Name>'
            f'<gnm:MaxCol>255</gnm:MaxCol><gnm:MaxRow>65535</gnm:MaxRow>'
            f'<gnm:Styles>{"".join(styles)}</gnm:Styles>'
            f'<gnm:Cells>{"".join(cell_xml(r, c, v) for r, c, v in cells)}</gnm:Cells></gnm:Sheet>')


def write_workbook(path, sheets):
    names = "".join(f"<gnm:SheetName>{escape(s[0])}</gnm:SheetName>" for s in sheets)
    body = "".join(sheet_xml(*s) for s in sheets)
    xml = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">'
           f'<gnm:SheetNameIndex>{names}</gnm:SheetNameIndex><gnm:Sheets>{body}</gnm:Sheets>'
           '</gnm:Workbook>')
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "book.gnumeric")
        with open(source, "w", encoding="utf-8") as f:
            f.write(xml)
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", source, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(path, os.path.getsize(path))


def main():
    # The demo: several sheets, texts, numbers, dates and formula messages.
    write_workbook(os.path.join(ROOT, "app", "demo", "messages-demo.xls"), [
        ("Welcome", [1, 3, 5, "Welcome to Lumatick",
                     "Messages come from a workbook, one sheet per group",
                     "Caf\u00e9 au lait \u20ac2"]),
        ("Numbers", [1, 3, 3, 12.5, 1000000, 0.00001]),
        ("Dates", [1, 2, 4, D(45657.0), D(45672.5, "m/d/yyyy h:mm")]),
        ("Formulas", [1, 2, 5, F("B1*B2"), F("SUM(B1:B2)")], [(0, 1, 6), (1, 1, 7)]),
    ])

    # Conversions of the count, display time and message cells.
    write_workbook(os.path.join(HERE, "poll-conversions.xls"), [
        ("Kinds", [1, S("3"), 3.5, 12.5, 1000000, 0.00001, "not read"]),
        ("Half", [S(" 1 "), 2.5, S("$1F"), D(45657.65625, "m/d/yyyy h:mm"), None, "x"]),
        ("Hidden", [1, 1, 2, "hidden but read"], (), True),
        ("Formula", [1, 4, 1, F("B1*B2"), F("A1/0"), F("B1&\"-\"&B2"), F("B1>B2")], [(0, 1, 6), (1, 1, 7)]),
        ("Texts", [1.4, 2, S("(12)"), "Caf\u00e9 \u20ac", "\u4e2d"]),
    ])

    # A failure while reading the third of five sheets.
    write_workbook(os.path.join(HERE, "poll-fail-third.xls"), [
        (f"S{s}", [1, 1, s if s != 3 else S("abc"), f"new {s}"]) for s in range(1, 6)
    ])

    # A1 left empty, and a count beyond 32 bits.
    write_workbook(os.path.join(HERE, "poll-null-a1.xls"), [("Only", [None, 1, 1, "x"])])
    write_workbook(os.path.join(HERE, "poll-overflow.xls"), [("Only", [1, 3e9, 1])])

    # More worksheets than the table holds.
    write_workbook(os.path.join(HERE, "poll-256-sheets.xls"),
                   [(f"S{s}", [1, 0, 1]) for s in range(1, 257)])


if __name__ == "__main__":
    sys.exit(main())
