#!/usr/bin/env bash
# The BIFF8 writer against independent readers. Every corpus workbook that we read is saved by
# xlsconvert; then
#   - SheetJS reads every copy without error, with our values (the corpus comparator, strict),
#     and gives each formula of the copy the same text as it gives the original's formula (but
#     for spaces between tokens, which the model does not keep);
#   - LibreOffice (soffice --headless --convert-to csv) opens every copy.
# Prints the counts; fails when a copy is not read, a value differs or a formula text changed.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${LUMATICK_BIN:-$root/build/release}"
corpus="$bin/testdata/corpus"
[ -d "$corpus/files" ] || corpus="$root/build/default/testdata/corpus"
work="${PEERS:-$root/build/peers}/write"
rm -rf "$work" && mkdir -p "$work/copies" "$work/csv"
xlsconvert="$bin/tools/xlsconvert/xlsconvert"
xlsdump="$bin/tools/xlsdump/xlsdump"

saved=0
for f in "$corpus"/files/*; do
    name=$(basename "$f")
    # Only the open line is wanted; the dump may stop at the closed pipe.
    first=$("$xlsdump" "$f" 2>/dev/null | head -1 || true)
    [[ "$first" == $'open\t1\t'* ]] || continue
    if "$xlsconvert" "$f" "$work/copies/$name" 2>>"$work/convert.err"; then
        saved=$((saved + 1))
    else
        echo "xlsconvert failed: $name"
    fi
done

status=0
sheetjs_ok=0
sheetjs_fail=0
texts_same=0
texts_spacing=0
texts_differ=0
for copy in "$work"/copies/*; do
    name=$(basename "$copy")
    "$xlsdump" "$copy" >"$work/$name.ours.tsv"
    if ! node "$corpus/oracle_sheetjs.mjs" "$copy" >"$work/$name.sheetjs.tsv" 2>"$work/$name.err" ||
        grep -q $'^info\terror' "$work/$name.sheetjs.tsv"; then
        echo "SheetJS could not read the copy of $name"
        sheetjs_fail=$((sheetjs_fail + 1))
        continue
    fi
    if /usr/bin/python3 "$corpus/compare.py" --strict "$work/$name.ours.tsv" \
        "$work/$name.sheetjs.tsv" >"$work/$name.cmp"; then
        sheetjs_ok=$((sheetjs_ok + 1))
    else
        echo "SheetJS values differ from ours in the copy of $name:"
        sed -n '1,5p' "$work/$name.cmp"
        sheetjs_fail=$((sheetjs_fail + 1))
    fi
    # Formula texts: SheetJS on the copy against SheetJS on the original (the corpus oracle).
    node "$corpus/oracle_sheetjs_formulas.mjs" "$copy" 2>/dev/null | grep -v $'^info\t' \
        >"$work/$name.formulas.tsv"
    expected="$corpus/expected/$name.sheetjs-formulas.tsv"
    if [ -f "$expected" ]; then
        grep -v $'^info\t' "$expected" >"$work/$name.formulas.expected"
        read -r same spacing differ < <(/usr/bin/python3 - "$work/$name.formulas.expected" \
            "$work/$name.formulas.tsv" <<'PY'
import sys
def cells(path):
    out, sheet = {}, None
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if f[0] == "sheet":
            sheet = f[1]
        elif len(f) >= 2:
            out[(sheet, f[0])] = f[1]
    return out
def unspaced(text):
    # Spaces outside quoted texts: the model keeps no spacing attributes, so they are not written.
    out, quoted = [], False
    for c in text:
        if c == '"':
            quoted = not quoted
        if quoted or c not in " \n\r":
            out.append(c)
    return "".join(out)
a, b = cells(sys.argv[1]), cells(sys.argv[2])
# Only cells both readings have: shared and array formulas of the original are not read by us
# (so not written), and the oracle has no texts where SheetJS could not read the original.
both = [k for k in b if k in a]
same = sum(1 for k in both if a[k] == b[k])
spacing = sum(1 for k in both if a[k] != b[k] and unspaced(a[k]) == unspaced(b[k]))
print(same, spacing, len(both) - same - spacing)
PY
        )
        texts_same=$((texts_same + same))
        texts_spacing=$((texts_spacing + spacing))
        texts_differ=$((texts_differ + differ))
        if [ "$differ" -gt 0 ]; then
            echo "formula texts changed in the copy of $name: $differ"
        fi
    fi
done

lo_ok=0
lo_fail=0
if command -v soffice >/dev/null; then
    for copy in "$work"/copies/*; do
        name=$(basename "$copy" .xls)
        rm -f "$work/csv/$name.csv"
        timeout 120 soffice --headless --norestore -env:UserInstallation=file://"$work/lo-profile" \
            --convert-to csv --outdir "$work/csv" "$copy" >/dev/null 2>&1
        if [ -f "$work/csv/$name.csv" ]; then
            lo_ok=$((lo_ok + 1))
        else
            echo "LibreOffice could not open the copy of $name.xls"
            lo_fail=$((lo_fail + 1))
        fi
    done
fi

echo "write: $saved corpus files saved"
echo "write: SheetJS read $sheetjs_ok copies with our values, $sheetjs_fail failed"
echo "write: SheetJS formula texts: $texts_same as in the original, $texts_spacing differing" \
    "only in spaces (not kept by the model), $texts_differ changed"
echo "write: LibreOffice opened $lo_ok copies, $lo_fail failed"
[ "$sheetjs_fail" -eq 0 ] && [ "$texts_differ" -eq 0 ] && [ "$lo_fail" -eq 0 ] || status=1
exit "$status"
