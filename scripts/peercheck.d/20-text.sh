#!/usr/bin/env bash
# Displayed text: the text xlsdump --text gives every cell, held against three peers that show a
# cell's value through its number format: LibreOffice (CSV export of the cells as shown), Gnumeric
# (ssconvert's text export with format=preserve) and SheetJS (a cell's "w" field). Inputs: every
# workbook of the repository's corpus (tests/data/corpus/files.tar.xz) and the benchmark workbooks.
# text/compare.py sorts every difference into a named kind with its reason and prints the agreement
# per peer; the check fails when a difference fits no kind.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
PEERS="${PEERS:-$root/build/peers}"
LUMATICK_BIN="${LUMATICK_BIN:-$root/build/release}"
export NODE_PATH="${NODE_PATH:-$PEERS/node_modules}"
xlsdump="$LUMATICK_BIN/tools/xlsdump/xlsdump"
work="$PEERS/text"
rm -rf "$work"
mkdir -p "$work/in" "$work/ours" "$work/lo" "$work/gn"

# The corpus as the repository carries it, and the benchmark workbooks (the team's copy when it is
# beside the checkout, else the ones scripts/make-bench-inputs writes).
tar -xJf tests/data/corpus/files.tar.xz -C "$work"
find "$work/files" -type f -iname '*.xls' -exec mv {} "$work/in/" \;
bench="$root/../shared/bench"
if ! ls "$bench"/*.xls >/dev/null 2>&1; then
    bench="$root/build/bench-inputs"
    ls "$bench"/*.xls >/dev/null 2>&1 || scripts/make-bench-inputs "$bench"
fi
for f in "$bench"/*.xls; do cp "$f" "$work/in/bench-$(basename "$f")"; done
mapfile -t inputs < <(find "$work/in" -type f | sort)
echo "20-text: ${#inputs[@]} workbooks"

# The peers run in a plain locale: their en-US conventions, as ours.
export LC_ALL=C.UTF-8
for f in "${inputs[@]}"; do
    "$xlsdump" --text "$f" >"$work/ours/$(basename "$f").tsv"
done
node scripts/peercheck.d/text/sheetjs.js "${inputs[@]}" >"$work/sheetjs.tsv"
# LibreOffice: UTF-8, cells as shown, every sheet to its own file (FILE-SHEET.csv).
soffice --headless --norestore \
    --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1' \
    --outdir "$work/lo" "${inputs[@]}" >"$work/lo.log" 2>&1 || true
# Gnumeric: every sheet to its own file, named after the sheet (as sheet=NAME exports one).
for f in "${inputs[@]}"; do
    d="$work/gn/$(basename "$f")"
    mkdir -p "$d"
    timeout 600 ssconvert -S -T Gnumeric_stf:stf_assistant \
        -O 'format=preserve separator=, eol=unix' "$f" "$d/%s.csv" >>"$work/gn.log" 2>&1 || true
done
/usr/bin/python3 scripts/peercheck.d/text/compare.py "$work"
