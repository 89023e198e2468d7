#!/usr/bin/env python3
"""Compares xlsdump --text with the displayed texts of LibreOffice, Gnumeric and SheetJS.

Usage: compare.py WORK   (the folder 20-text.sh filled: ours/, lo/, gn/, sheetjs.tsv)

For every cell line of our dump, the peer's text at the same sheet and cell is looked up. Equal
texts agree. Every other pair is sorted into one of the KINDS below, each a known way in which a
peer shows a value differently from a spreadsheet (or in which the value itself differs, which is
not the renderer's doing); a pair no kind explains is "unsorted" and fails the check. Prints the
agreement per peer and the count of every kind.
"""
import collections
import csv
import json
import math
import os
import re
import sys

csv.field_size_limit(1 << 30)

# name -> reason. The order of RULES decides which kind a difference is counted under.
KINDS = {
    "value": "the value itself differs: a formula we compute differently from the cached result, "
             "or one we do not compute (the renderer is not involved)",
    "general-width": "General: we show at most 11 characters, as a cell of standard width does; "
                     "LibreOffice writes up to 15 significant digits, Gnumeric's CSV up to 17 "
                     "and its own cell width elsewhere",
    "unicode-minus": "Gnumeric writes the minus sign as U+2212; a spreadsheet writes '-'",
    "peer-recalculates": "the peer computed the formula itself and got another value; SheetJS "
                         "(the cached result) shows what we show",
    "code-page": "8-bit texts are read as Windows-1252 whatever the file's CODEPAGE says; the peer "
                 "decodes the file's code page or writes ? for what its output cannot hold (the "
                 "reader's texts, not the renderer)",
    "conditional-minus": "a negative number shown by a section with its own condition ([<=9999999]) "
                         "keeps its minus sign; SheetJS drops it",
    "system-format": "[$-F800] and [$-F400] stand for the system's long date and time formats "
                     "(en-US: dddd, mmmm d, yyyy and h:mm:ss AM/PM); peers ignore the tag or use "
                     "their own locale's format",
    "era-year": "e under a Japanese locale tag ([$-411]e) is the era year; we do not show era "
                "years and write the e",
    "bare-point": "a decimal point without decimal places stays (#.## on 1 shows '1.'); "
                  "LibreOffice drops it",
    "xf-resolution": "the cell's number format resolves through its parent style as the format "
                     "list does (an XF whose number-format bit is clear takes its style's), which "
                     "here gives General; the peer takes the XF's own format id",
    "general-scientific": "General: a number too wide for 11 characters goes scientific with a "
                          "two-digit exponent (1.23457E+11); LibreOffice and Gnumeric write it "
                          "in full or with their own exponent style",
    "sheetjs-locale-tag": "SheetJS writes a $ for a locale tag without currency text ([$-1010409]); "
                          "the tag only chooses the language",
    "zero-places": "the accounting zero section (\"-\"??) pads its ? places with spaces; "
                   "Gnumeric writes a 0 there",
    "fill": "a *x fill repeats x to the column width; Gnumeric fills, we leave it out like a "
            "text export (as LibreOffice does)",
    "minus-zero": "a negative number rounding to zero keeps its sign in a one-section format "
                  "(-0), as the spreadsheet shows it; LibreOffice and Gnumeric drop it",
    "rounding": "we round half away from zero on the 15-digit decimal value (1.005 -> 1.01); "
                "the peer rounds the binary double",
    "dates-before-march-1900": "the 1900 system counts 29 February 1900: serials below 61 are one "
                               "day later than LibreOffice's plain count from 30 December 1899",
    "date-locale": "the peer writes a built-in date id in its own locale's order or with two-digit "
                   "years; we show the en-US codes a spreadsheet shows (14 m/d/yyyy, 22 "
                   "m/d/yyyy h:mm)",
    "time-rounding": "seconds round to the precision shown and carry (a spreadsheet rounds); "
                     "LibreOffice truncates",
    "negative-date": "a negative value under a date or time format shows as ####### (no date "
                     "before the first day); peers show a wrapped time or nothing",
    "fraction": "fractions: we choose the closest fraction within the denominator's digits and "
                "pad the places with spaces; SheetJS and Gnumeric choose or pad differently",
    "text-section": "a text cell under a code with a text section (@) shows through it; the peer "
                    "shows the text as it is",
    "boolean": "a boolean formula result shows as TRUE/FALSE; the peer writes 1/0 or lower case",
    "error-text": "a failed formula shows its error text; the peer shows its cached value or "
                  "another error",
    "ampm-case": "AM/PM prints in the case written; LibreOffice writes a/p in lower case always",
    "unsupported-format": "the peer cannot show this code (it writes the raw serial or number)",
    "peer-general": "the peer ignores the cell's format and writes the number in General",
    "exponent-style": "scientific codes: the peer writes its own exponent (Gnumeric's U+2212 "
                      "minus, SheetJS's engineering rule)",
    "space-padding": "_x padding and ? places: the peer drops or widens the spaces they stand for",
    "sheetjs-general": "SheetJS's General uses its own width (toPrecision) rules",
}

# Kinds where the value or the text itself differs before any format is applied.
NOT_RENDERING = ("value", "peer-recalculates", "code-page", "xf-resolution")

CELL = re.compile(r"^([A-Z]+)([0-9]+)$")


def cell_pos(name):
    m = CELL.match(name)
    col = 0
    for ch in m.group(1):
        col = col * 26 + (ord(ch) - 64)
    return int(m.group(2)) - 1, col - 1


def read_ours(path):
    sheets, cells = [], {}
    opened = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "open":
                opened = fields[1] == "1"
            elif fields[0] == "sheet":
                sheets.append(json.loads(fields[2]))
            elif sheets:
                formula = "formula" in fields[3:-1]
                cells[(sheets[-1], fields[0])] = (fields[1], fields[2], formula,
                                                  json.loads(fields[-1]))
    return opened, sheets, cells


def read_sheetjs(path):
    books, unread = collections.defaultdict(dict), set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 2:
                unread.add(fields[0])
                continue
            if len(fields) < 7:
                continue
            base, sheet, addr, w, z, t, v = fields[:7]
            books[base][(sheet, addr)] = (json.loads(w), json.loads(z), t, json.loads(v))
    return books, unread


def read_csv_grid(path):
    # A missing file, or one without any text (Gnumeric writes some sheets of CJK workbooks
    # empty), counts as a sheet the peer did not show.
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        grid = [row for row in csv.reader(f)]
    return grid if any(any(cell.strip() for cell in row) for row in grid) else None


def grid_text(grid, addr, offset=(0, 0)):
    r, c = cell_pos(addr)
    r, c = r - offset[0], c - offset[1]
    if r < 0 or c < 0:
        return ""
    if r < len(grid) and c < len(grid[r]):
        return grid[r][c]
    return ""


def as_number(text):
    t = text.strip().replace(",", "").replace("\u2212", "-")
    try:
        return float(t)
    except ValueError:
        return None


def close(a, b, rel):
    return a is not None and b is not None and (a == b or abs(a - b) <= rel * max(abs(a), abs(b)))


# ----------------------------------------------------------------------------------------------
# Rules: (kind, test(ours, peer, ctx)) in order. ctx: our kind/value/formula flag, SheetJS's
# format code and value for the cell, the peer's name.

def r_value(o, p, x):
    if not x["formula"]:
        return False
    if x["kind"] in ("fail", "fault", "null"):
        return True
    v = x["sj_v"]
    if isinstance(v, bool) or v is None:
        return x["kind"] not in ("bool",)
    if isinstance(v, (int, float)):
        ov = as_number(x["value"])
        return ov is None or not close(ov, float(v), 1e-9)
    if isinstance(v, str):
        return x["kind"] not in ("text", "atext") or json.loads(x["value"]) != v
    return False


def r_general_width(o, p, x):
    if x["code"] not in ("", "General") or "E" in o.upper():
        return False
    a, b = as_number(o), as_number(p)
    if a is None or b is None or "E" in p.upper():
        return False
    # Gnumeric's own General is limited by the column's width, often to fewer digits than ours.
    return x["peer"] == "gnumeric" or (len(o.lstrip("-")) <= 11 and close(a, b, 1e-6))


def r_peer_recalculates(o, p, x):
    return x["formula"] and x["peer"] != "sheetjs" and x["sj_w"] == o


def r_code_page(o, p, x):
    # Only non-ASCII characters differ (spaces of a fill aside), or a text under General that the
    # renderer passes through unchanged differs at all.
    if x["kind"] in ("text", "atext") and x["code"] in ("", "General"):
        return True
    a, b = "".join(o.split()), "".join(p.split())
    return len(a) == len(b) and any(
        ca != cb for ca, cb in zip(a, b)) and all(
        ca == cb or ord(ca) > 0x7F or ord(cb) > 0x7F for ca, cb in zip(a, b))


def r_system_format(o, p, x):
    return "[$-F800]" in x["code"].upper() or "[$-F400]" in x["code"].upper()


def r_era_year(o, p, x):
    return "[$-411]" in x["code"] and "e" in o


def r_bare_point(o, p, x):
    return o == p + "." or o.replace(". ", " ") == p


DATE_CODE = re.compile(r"[dmyhs]", re.I)


def r_xf_resolution(o, p, x):
    code = re.sub(r'"[^"]*"|\\.|\[[^]]*\]', "", x["code"])
    if x["kind"] in ("text", "atext", "bool"):
        return False
    if ("%" in o) != ("%" in code):
        return True
    if x["kind"] == "number" and DATE_CODE.search(code) and as_number(o) is not None:
        return True
    return (code not in ("", "General") and x["kind"] in ("number", "integer") and
            close(as_number(o), as_number(x["value"]), 1e-9) and not close(
                as_number(p), as_number(x["value"]), 0))


def r_general_scientific(o, p, x):
    if x["code"] not in ("", "General"):
        return False
    a, b = as_number(o), as_number(p)
    return "E" in o and close(a, b, 5e-6)


def r_fill(o, p, x):
    return "*" in x["code"] and "".join(o.split()) == "".join(p.split())


def r_minus_zero(o, p, x):
    return o.startswith("-") and o[1:] == p and as_number(o) == 0


def r_conditional_minus(o, p, x):
    return x["code"][:2] in ("[<", "[>", "[=") and o.startswith("-") and o[1:] == p


def r_rounding_in_text(o, p, x):
    # A rounded number inside other text (a currency or a fill): the last digit differs by one.
    a, b = "".join(o.split()), "".join(p.split())
    if len(a) != len(b) or a == b:
        return False
    diff = [i for i, (ca, cb) in enumerate(zip(a, b)) if ca != cb]
    return len(diff) == 1 and a[diff[0]].isdigit() and b[diff[0]].isdigit() and \
        abs(int(a[diff[0]]) - int(b[diff[0]])) == 1


def r_rounding(o, p, x):
    a, b = as_number(o), as_number(p)
    if a is None or b is None or a == b:
        return False
    digits = o.split(".")[1] if "." in o else ""
    step = 10 ** -len(re.sub(r"[^0-9]", "", digits)) if digits else 1
    return abs(a - b) <= step * 1.0001 and re.sub(r"[0-9]", "9", o) == re.sub(r"[0-9]", "9", p)


def r_dates_1900(o, p, x):
    ov = as_number(x["value"])
    return (x["kind"] == "date" or DATE_CODE.search(x["code"])) and ov is not None and 0 <= ov < 61


def r_date_locale(o, p, x):
    # Same digits apart from order and year length.
    if x["kind"] != "date" and not re.search(r"[dmyhs]", x["code"].lower()):
        return False
    dig = lambda s: sorted(re.findall(r"\d+", s))
    norm = lambda parts: sorted((q[-2:] if len(q) == 4 else q).lstrip("0") or "0" for q in parts)
    return norm(dig(o)) == norm(dig(p)) and o != p


def r_time_rounding(o, p, x):
    return x["kind"] == "date" and re.search(r"\d:\d\d", o) is not None and \
        re.sub(r"\d", "9", o) == re.sub(r"\d", "9", p)


def r_negative_date(o, p, x):
    return o == "#######"


FRACTION_CODE = re.compile(r"[#0?]\s*/\s*[#0?1-9]")


def r_fraction(o, p, x):
    return FRACTION_CODE.search(x["code"]) is not None and "/" in o


def r_text_section(o, p, x):
    return x["kind"] in ("text", "atext") and "@" in x["code"]


def r_boolean(o, p, x):
    return x["kind"] == "bool"


def r_error_text(o, p, x):
    return o.startswith("#") or p.startswith("#")


def r_ampm_case(o, p, x):
    return o.lower() == p.lower()


def r_unsupported(o, p, x):
    return as_number(p) is not None and as_number(o) is None and x["kind"] in ("date", "number")


def r_peer_general(o, p, x):
    a, b = as_number(p), as_number(x["value"])
    return a is not None and close(a, b, 1e-9) and x["code"] not in ("", "General")


def r_exponent_style(o, p, x):
    return "E" in x["code"].upper() and ("E" in o or "E" in p)


def r_sheetjs_locale_tag(o, p, x):
    return x["peer"] == "sheetjs" and "[$-" in x["code"] and p.replace("$", "") == o


def r_zero_places(o, p, x):
    return '"-"?' in x["code"] and o.split() == ["-"] and p.split() == ["-", "0"]


def r_space_padding(o, p, x):
    return o.replace(" ", "") == p.replace(" ", "")


def r_sheetjs_general(o, p, x):
    return x["peer"] == "sheetjs" and x["code"] in ("", "General") and close(
        as_number(o), as_number(p), 1e-5)


RULES = [
    ("value", r_value),
    ("peer-recalculates", r_peer_recalculates),
    ("code-page", r_code_page),
    ("system-format", r_system_format),
    ("era-year", r_era_year),
    ("fill", r_fill),
    ("general-width", r_general_width),
    ("general-scientific", r_general_scientific),
    ("sheetjs-general", r_sheetjs_general),
    ("minus-zero", r_minus_zero),
    ("bare-point", r_bare_point),
    ("negative-date", r_negative_date),
    ("dates-before-march-1900", r_dates_1900),
    ("ampm-case", r_ampm_case),
    ("zero-places", r_zero_places),
    ("sheetjs-locale-tag", r_sheetjs_locale_tag),
    ("space-padding", r_space_padding),
    ("rounding", r_rounding),
    ("rounding", r_rounding_in_text),
    ("conditional-minus", r_conditional_minus),
    ("time-rounding", r_time_rounding),
    ("date-locale", r_date_locale),
    ("fraction", r_fraction),
    ("text-section", r_text_section),
    ("boolean", r_boolean),
    ("error-text", r_error_text),
    ("exponent-style", r_exponent_style),
    ("unsupported-format", r_unsupported),
    ("xf-resolution", r_xf_resolution),
    ("peer-general", r_peer_general),
]


def main():
    work = sys.argv[1]
    sheetjs, sj_unread = read_sheetjs(os.path.join(work, "sheetjs.tsv"))
    stats = {p: collections.Counter() for p in ("libreoffice", "gnumeric", "sheetjs")}
    kinds = {p: collections.Counter() for p in stats}
    examples = collections.defaultdict(list)
    unsorted = []
    for dump in sorted(os.listdir(os.path.join(work, "ours"))):
        base = dump[:-4]
        stem = base[:-4] if base.lower().endswith(".xls") else base
        opened, sheets, cells = read_ours(os.path.join(work, "ours", dump))
        if not opened:
            continue
        sj = sheetjs.get(base, {})
        grids = {}
        for peer in ("libreoffice", "gnumeric"):
            for sheet in sheets:
                path = (os.path.join(work, "lo", f"{stem}-{sheet}.csv") if peer == "libreoffice"
                        else os.path.join(work, "gn", base, f"{sheet}.csv"))
                grids[(peer, sheet)] = read_csv_grid(path)
        # Gnumeric's text export starts at the sheet's first used row and column: find the shift
        # that lines its grid up with our non-empty texts.
        offsets = {}
        for sheet in sheets:
            grid = grids[("gnumeric", sheet)]
            texts = [(a, t) for (s_, a), (_, _, _, t) in cells.items() if s_ == sheet and t][:300]
            best, best_hits = (0, 0), -1
            if grid is not None and texts:
                rows = min(cell_pos(a)[0] for a, _ in texts)
                cols = min(cell_pos(a)[1] for a, _ in texts)
                for dr in sorted(set(range(0, min(rows, 3) + 1)) | {rows}):
                    for dc in sorted(set(range(0, min(cols, 3) + 1)) | {cols}):
                        hits = sum(grid_text(grid, a, (dr, dc)).replace("\u2212", "-").split() ==
                                   t.split() for a, t in texts)
                        if hits > best_hits:
                            best, best_hits = (dr, dc), hits
            offsets[sheet] = best
        for (sheet, addr), (kind, value, formula, text) in cells.items():
            sj_cell = sj.get((sheet, addr))
            w, z, t, v = sj_cell if sj_cell is not None else (None, "", None, None)
            for peer in stats:
                if peer == "sheetjs":
                    # A cell SheetJS does not hold at all (it skips some records) is not shown.
                    shown = None if sj_cell is None else (w if w is not None else "")
                else:
                    grid = grids[(peer, sheet)]
                    offset = offsets[sheet] if peer == "gnumeric" else (0, 0)
                    shown = None if grid is None else grid_text(grid, addr, offset)
                if shown is None:
                    stats[peer]["unread"] += 1
                    continue
                stats[peer]["cells"] += 1
                if shown == text:
                    stats[peer]["agree"] += 1
                    continue
                if peer == "gnumeric" and "\u2212" in shown:
                    shown = shown.replace("\u2212", "-")
                    if shown == text:
                        kinds[peer]["unicode-minus"] += 1
                        continue
                ctx = {"kind": kind, "value": value, "formula": formula, "code": z or "",
                       "sj_v": v, "sj_w": w, "peer": peer}
                for name, rule in RULES:
                    if rule(text, shown, ctx):
                        kinds[peer][name] += 1
                        if len(examples[(peer, name)]) < 3:
                            examples[(peer, name)].append(
                                f"{base} {sheet}!{addr} [{z}] ours {text!r} {peer} {shown!r}")
                        break
                else:
                    kinds[peer]["unsorted"] += 1
                    unsorted.append(f"{peer}: {base} {sheet}!{addr} {kind} {value} [{z}] "
                                    f"ours {text!r} peer {shown!r}")
    for peer in stats:
        s = stats[peer]
        share = 100.0 * s["agree"] / s["cells"] if s["cells"] else 0.0
        print(f"20-text: {peer}: {s['agree']} of {s['cells']} cells agree ({share:.2f}%), "
              f"{s['unread']} cells the peer did not show")
        # The renderer's own share: cells whose value and text both sides read alike.
        same = s["cells"] - sum(kinds[peer][k] for k in NOT_RENDERING)
        if same > 0:
            print(f"20-text: {peer}: {s['agree']} of {same} cells with the same value and text "
                  f"agree ({100.0 * s['agree'] / same:.2f}%)")
        for name, count in kinds[peer].most_common():
            print(f"  {name:24} {count:8}  {KINDS.get(name, 'fits no known kind')}")
            for e in examples[(peer, name)]:
                print(f"      e.g. {e}")
    unsorted_path = os.path.join(work, "unsorted.txt")
    if os.path.exists(unsorted_path):
        os.remove(unsorted_path)
    if unsorted:
        with open(unsorted_path, "w", encoding="utf-8") as f:
            f.write("\n".join(unsorted) + "\n")
        by_file = collections.Counter(" ".join(u.split()[:2]) for u in unsorted)
        print(f"20-text: {len(unsorted)} differences fit no kind (all in {work}/unsorted.txt); "
              "by peer and file:")
        for key, count in by_file.most_common(15):
            print(f"  {count:8}  {key}")
        return 1
    print("20-text: every difference is of a named kind")
    return 0


if __name__ == "__main__":
    sys.exit(main())
