#!/usr/bin/python3
"""The layer check over small trees of its own, written to a temporary folder: two layers, an
upward include written plainly, relatively and in angle brackets, and one allowed upward include.
The real tree has no relative or angled include, so only these trees show that the check still
resolves them."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

ARCHITECTURE = """# Fixture

## Layers

| # | layer | folders and modules |
| --- | --- | --- |
| 0 | `base` | `base/` |
| 1 | `app` | `app/` |

## Allowed upward includes

| from | to | why |
| --- | --- | --- |
| `base/allowed.hpp` | `app/x.hpp` | the fixture's one allowed upward include |
"""

# Files of the tree that never fail: a downward include, a standard header, the allowed include.
CLEAN_FILES = {
    "app/x.hpp": '#pragma once\n#include "base/low.hpp"\n',
    "base/low.hpp": "#pragma once\n#include <vector>\n",
    "base/allowed.hpp": '#pragma once\n#include "base/low.hpp"\n#include "app/x.hpp"\n',
}

UPWARD_FILES = {
    "base/plain.cpp": '#include "base/low.hpp"\n#include "app/x.hpp"\n',
    "base/relative.cpp": '#include "low.hpp"\n\n#include "../app/x.hpp"\n',
    "base/angled.cpp": "#include <vector>\n  #  include <app/x.hpp>\n",
}


def run_check(files):
    """The check's exit code and output over a tree holding the fixture's table and `files`."""
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "ARCHITECTURE.md").write_text(ARCHITECTURE, encoding="utf-8")
        for path, text in files.items():
            (root / "src" / path).parent.mkdir(parents=True, exist_ok=True)
            (root / "src" / path).write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, check=False)
        return done.returncode, done.stdout, done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_names_each_upward_include_however_it_is_written(self):
        code, out, err = run_check({**CLEAN_FILES, **UPWARD_FILES})
        self.assertEqual(err, "")
        self.assertEqual(
            out.splitlines(),
            [
                "base/angled.cpp:2: base includes app/x.hpp of the higher layer app",
                "base/plain.cpp:2: base includes app/x.hpp of the higher layer app",
                "base/relative.cpp:3: base includes app/x.hpp of the higher layer app",
                "6 files, 4 upward includes (1 allowed), 3 faults",
            ],
        )
        self.assertEqual(code, 1)

    def test_each_way_of_writing_it_fails_alone(self):
        for path, text in UPWARD_FILES.items():
            with self.subTest(path=path):
                code, out, _ = run_check({**CLEAN_FILES, path: text})
                self.assertIn(f"{path}:", out)
                self.assertTrue(out.endswith("2 upward includes (1 allowed), 1 faults\n"), out)
                self.assertEqual(code, 1)

    def test_a_file_no_row_covers_is_named_with_its_upward_include_unchecked(self):
        # Skipped quietly, a new folder's upward includes would pass unseen: the check names each
        # uncovered file instead, whether it stands in a folder of its own or alone under src/.
        for path in ("extra/up.cpp", "extra/deeper/up.hpp", "loose.cpp"):
            with self.subTest(path=path):
                code, out, err = run_check({**CLEAN_FILES, path: '#include "app/x.hpp"\n'})
                self.assertEqual(err, "")
                self.assertEqual(
                    out.splitlines(),
                    [
                        f"{path}: no row of the layer table covers it",
                        "4 files, 1 upward includes (1 allowed), 1 faults",
                    ],
                )
                self.assertEqual(code, 1)

    def test_the_allowed_upward_include_passes(self):
        code, out, err = run_check(CLEAN_FILES)
        self.assertEqual((code, out, err), (0, "3 files, 1 upward includes (1 allowed), 0 faults\n", ""))


if __name__ == "__main__":
    unittest.main()
