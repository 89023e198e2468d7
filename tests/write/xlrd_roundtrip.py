#!/usr/bin/python3
"""Every corpus workbook we read, saved by xlsconvert, then read by xlrd (python3-xlrd): the
values xlrd gives must be ours (the corpus comparator's rules, strict), and formula cells'
cached results must match the results we compute.

Usage: xlrd_roundtrip.py XLSCONVERT XLSDUMP CORPUS_DIR
Exit status: 0 all agree, 1 a disagreement, 77 when python3-xlrd is not installed.
"""
import os
import re
import subprocess
import sys
import tempfile


def main(argv):
    convert, dump, corpus = argv[1:4]
    try:
        import xlrd  # noqa: F401
    except ImportError:
        print("python3-xlrd is not installed")
        return 77
    oracle = os.path.join(corpus, "oracle.py")
    compare = os.path.join(corpus, "compare.py")
    files = sorted(os.listdir(os.path.join(corpus, "files")))
    saved = agreed = formulas = 0
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in files:
            source = os.path.join(corpus, "files", name)
            original = subprocess.run([dump, source], capture_output=True, text=True).stdout
            if not original.startswith("open\t1\t"):
                continue
            copy = os.path.join(tmp, name)
            run = subprocess.run([convert, source, copy], capture_output=True, text=True)
            if run.returncode != 0:
                failures.append(f"{name}: xlsconvert failed: {run.stderr.strip()}")
                continue
            saved += 1
            ours = os.path.join(tmp, name + ".tsv")
            peer = os.path.join(tmp, name + ".xlrd.tsv")
            with open(ours, "w", encoding="utf-8") as out:
                subprocess.run([dump, copy], stdout=out, check=True)
            with open(peer, "w", encoding="utf-8") as out:
                subprocess.run([sys.executable, oracle, copy], stdout=out, check=True)
            result = subprocess.run([sys.executable, compare, "--strict", "-v", ours, peer],
                                    capture_output=True, text=True)
            match = re.search(r"formula: match=(\d+) mismatch=(\d+)", result.stdout)
            mismatched = int(match.group(2)) if match else 0
            formulas += int(match.group(1)) if match else 0
            if result.returncode == 0 and mismatched == 0:
                agreed += 1
            else:
                failures.append(f"{name}:\n{result.stdout}")
            for path in (copy, ours, peer):
                os.remove(path)
    for f in failures:
        print("FAIL", f)
    print(f"xlrd round trip: {saved} files saved, {agreed} read by xlrd with our values, "
          f"{formulas} formula results agreeing")
    return 0 if not failures and saved >= 100 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
