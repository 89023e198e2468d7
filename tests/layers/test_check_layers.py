"""The layer check itself: clean on the sources, and failing on a planted include against the layers."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_layers.py"


def run(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_sources_follow_the_layers(self):
        result = run(ROOT)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_planted_includes_fail(self):
        # (file, include) pairs that each break one rule: a lower layer reaching up, the one
        # allowed upward edge taken from another file, base reaching the extern sheet table.
        plants = [
            ("storage/ole_read.cpp", "xls/model/workbook.h"),
            ("formula/xlscalc.cpp", "xls/model/workbook.h"),
            ("format/numformat.cpp", "xls/model/vxlsxf.h"),
            ("format/numformat_render.cpp", "xls/formula/numtext.h"),
            ("model/workbook_cells.cpp", "xls/read/xlsread.h"),
            ("base/codepage.cpp", "xls/read/xlsExtern.h"),
            ("base/values.cpp", "xls/storage/ole.h"),
            # Nothing below the writer reaches it, and the writer does not reach the reader.
            ("model/workbook.cpp", "xls/write/xlswrite.h"),
            ("read/xlsread.cpp", "xls/write/xlswrite.h"),
            ("write/xlswrite.cpp", "xls/read/xlsread.h"),
            ("model/workbook.cpp", "xls/export/html.h"),
            ("export/html.cpp", "xls/read/xlsread.h"),
        ]
        for source, header in plants:
            with self.subTest(source=source, header=header), tempfile.TemporaryDirectory() as tmp:
                copy = pathlib.Path(tmp)
                shutil.copytree(ROOT / "xls", copy / "xls")
                target = copy / "xls" / source
                target.write_text(f'#include "{header}"\n' + target.read_text(encoding="utf-8"),
                                  encoding="utf-8")
                result = run(copy)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"xls/{source} includes {header}", result.stdout)


if __name__ == "__main__":
    unittest.main()
