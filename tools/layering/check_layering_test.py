#!/usr/bin/python3
"""The layering check on a tiny project configured here: each broken include is reported with its
file, line and the dependency to declare, the includes that keep to the layering are not, and
the project passes once it declares what it includes."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layering")
FIXTURE = os.path.join(HERE, "layering_fixture")
CMAKE, BUILD = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 2 else ("cmake", None)


def check(name, fixed):
    build = os.path.join(BUILD, name)
    subprocess.run([CMAKE, "-S", FIXTURE, "-B", build, f"-DFIXED={'ON' if fixed else 'OFF'}",
                    f"-DLCC_CMAKE_DIR={os.path.join(HERE, '..', '..', 'cmake')}"],
                   check=True, capture_output=True)
    return subprocess.run([sys.executable, CHECK, os.path.join(build, "layering.json")],
                          capture_output=True, text=True)


class CheckLayering(unittest.TestCase):
    def test_broken_includes_name_file_line_and_missing_dependency(self):
        r = check("broken", fixed=False)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            'app/main.cpp:3: includes "loose/loose.h", which no target owns '
            "(no package library in its folder lists it)",
            'mid/mid.cpp:2: includes "quiet/quiet.h" of lcc_quiet: lcc_mid does not depend on '
            "it: lcc_mid should declare lcc_quiet as a dependency",
            'quiet/quiet.h:3: includes "base/base.h" of lcc_base: lcc_quiet depends on it '
            "privately only, and its headers are read by its dependents: lcc_quiet should "
            "declare lcc_base as a public dependency",
            "layering broken: 3 problems",
        ])

    def test_declared_dependencies_pass(self):
        r = check("fixed", fixed=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "layering ok: 10 project includes in 8 files\n")

    def test_unreadable_description_is_refused(self):
        r = subprocess.run([sys.executable, CHECK, os.path.join(FIXTURE, "CMakeLists.txt")],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot read", r.stderr)
        self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    if BUILD is None:
        sys.exit("usage: check_layering_test.py CMAKE BUILD_DIR")
    unittest.main()
