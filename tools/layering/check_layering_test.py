#!/usr/bin/python3
"""The layering check on a tiny project configured here: each fault (an unplaced target, an
upward dependency, a cycle, an upward or undeclared include, a foreign include of an internal
header) is reported on a line of its own naming what to change, never the upward dependency;
the project passes once it keeps to its layers; a description or layer file that cannot be read
is refused with status 2 and a one-line reason."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layering")
FIXTURE = os.path.join(HERE, "layering_fixture")
CMAKE, BUILD = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 2 else ("cmake", None)

RULE_DEPEND = "a target may depend only on its own layer or lower ones (layers.txt)"
RULE_USE = "a target may use only its own layer or lower ones (layers.txt)"
RULE_CYCLE = "the targets' dependencies must form no cycle; remove one of these dependencies"


def configure(name, fixed):
    build = os.path.join(BUILD, name)
    subprocess.run(
        [
            CMAKE,
            "-S",
            FIXTURE,
            "-B",
            build,
            f"-DFIXED={'ON' if fixed else 'OFF'}",
            f"-DLCC_CMAKE_DIR={os.path.join(HERE, '..', '..', 'cmake')}",
        ],
        check=True,
        capture_output=True,
    )
    return os.path.join(build, "layering.json")


def check(path):
    return subprocess.run([sys.executable, CHECK, path], capture_output=True, text=True)


class CheckLayering(unittest.TestCase):
    def test_each_fault_is_one_line_naming_targets_layers_and_rule(self):
        r = check(configure("broken", fixed=False))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertEqual(
            r.stdout.splitlines(),
            [
                # placement
                "lcc_stray (stray) is in no layer: add its folder to the layer it belongs to in "
                "layers.txt",
                'layers.txt:3: "loose" places no target: fix or remove it',
                # the graph: an upward edge that closes a cycle, and a cycle within one layer
                "lcc_down (low) depends on lcc_ring_c (middle), a higher layer: "
                + RULE_DEPEND
                + "; move what lcc_down needs down, or the code that needs it up",
                "dependency cycle lcc_down (low) -> lcc_ring_c (middle) -> lcc_down (low): "
                + RULE_CYCLE,
                "dependency cycle lcc_ring_a (middle) -> lcc_ring_b (middle) -> lcc_ring_a (middle): "
                + RULE_CYCLE,
                # includes, by target and file
                'app/main.cpp:3: includes "loose/loose.h", which no target owns '
                "(no package library in its folder lists it)",
                'base/base_up.cpp:1: lcc_base (low) includes "high/high.h" of lcc_high (top), a '
                "higher layer: " + RULE_USE + "; move what it needs down, or this code up",
                'mid/mid.cpp:2: includes "quiet/quiet.h" of lcc_quiet: lcc_mid does not depend on '
                "it: lcc_mid should declare lcc_quiet as a dependency",
                'mid/mid_peek.cpp:1: includes "quiet/quiet_internal.h", internal to lcc_quiet: only '
                "its own files and the executables of its folder may include it",
                'ring/a/a_back.cpp:1: includes "ring/c/c.h" of lcc_ring_c: lcc_ring_a does not '
                "depend on it, and declaring it would close a cycle (lcc_ring_c depends on "
                "lcc_ring_a); move what both need into one of them or a lower target",
                'quiet/leak.h:3: includes "quiet/quiet_internal.h", internal to lcc_quiet: a public '
                "header may not include it, its dependents would read it",
                'quiet/quiet.h:3: includes "base/base.h" of lcc_base: lcc_quiet depends on it '
                "privately only, and its headers are read by its dependents: lcc_quiet should "
                "declare lcc_base as a public dependency",
                "layering broken: 12 problems",
            ],
        )
        # The upward dependency is never what the check asks for.
        self.assertNotIn("should declare lcc_high", r.stdout)
        self.assertNotIn("should declare lcc_ring_c", r.stdout)

    def test_a_project_that_keeps_to_its_layers_passes(self):
        # Among its includes: the internal header from its owner and from its folder's test.
        r = check(configure("fixed", fixed=True))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(
            r.stdout, "layering ok: 11 targets in 3 layers, " "17 project includes in 16 files\n"
        )

    def test_a_cycle_is_shown_by_its_shortest_loop(self):
        # lcc_a reaches lcc_b and lcc_c and back, but the shortest loop among them leaves it out.
        tmp = tempfile.mkdtemp(dir=BUILD)
        self.addCleanup(shutil.rmtree, tmp)
        with open(os.path.join(tmp, "layers.txt"), "w", encoding="utf-8") as f:
            f.write("one: .:lcc_a .:lcc_b .:lcc_c\n")
        deps = {"lcc_a": ["lcc_b"], "lcc_b": ["lcc_c"], "lcc_c": ["lcc_b", "lcc_a"]}
        path = os.path.join(tmp, "layering.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(
                {
                    "root": tmp,
                    "layers": "layers.txt",
                    "targets": [
                        {
                            "name": n,
                            "type": "STATIC_LIBRARY",
                            "dir": tmp,
                            "package": False,
                            "SOURCES": [],
                            "LINK_LIBRARIES": d,
                            "INTERFACE_LINK_LIBRARIES": d,
                        }
                        for n, d in deps.items()
                    ],
                },
                f,
            )
        r = check(path)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(
            r.stdout.splitlines(),
            [
                "dependency cycle lcc_b (one) -> lcc_c (one) -> lcc_b (one): " + RULE_CYCLE,
                "layering broken: 1 problem",
            ],
        )

    def test_unreadable_input_is_refused_with_one_line(self):
        good_path = configure("inputs", fixed=True)
        with open(good_path, encoding="utf-8") as f:
            good = json.load(f)
        tmp = tempfile.mkdtemp(dir=BUILD)
        self.addCleanup(shutil.rmtree, tmp)

        def without(field, where=None):
            data = json.loads(json.dumps(good))
            del (where(data) if where else data)[field]
            return data

        def layers(text):
            path = os.path.join(tmp, f"layers{len(os.listdir(tmp))}.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return dict(good, layers=path)

        cases = [  # (what, description: JSON text or value, part of the reason)
            ("not JSON", '{"root": ', "is not JSON"),
            ("not an object", [], "not a JSON object"),
            ("no root", without("root"), 'missing text field "root"'),
            ("no layer file", without("layers"), 'missing text field "layers"'),
            ("no targets", without("targets"), 'missing list field "targets"'),
            (
                "target without sources",
                without("SOURCES", lambda d: d["targets"][0]),
                'targets[0]: missing list-of-text field "SOURCES"',
            ),
            ("root not a folder", dict(good, root=os.path.join(tmp, "gone")), "is not a folder"),
            (
                "layer file missing",
                dict(good, layers=os.path.join(tmp, "gone.txt")),
                "cannot read the layer file",
            ),
            (
                "entries before a layer",
                layers("  base\nlow: mid\n"),
                ":1: folders before the first layer",
            ),
            ("layer line without colon", layers("low base\n"), ':1: expected "layer: folders'),
            ("layer twice", layers("low: base\nlow: mid\n"), ":2: layer low is declared twice"),
            (
                "entry twice",
                layers("low: base\ntop: app base\n"),
                ':2: "base" is already listed on line 1',
            ),
            ("entry leaving the tree", layers("low: ../base\n"), '"../base" is not a folder'),
            ("glob with a target", layers("low: ring/*:lcc_ring_a\n"), "is not a folder"),
            ("empty layer", layers("low: base\ntop:\n"), "layer top places nothing"),
            ("no layer", layers("# nothing\n"), "declares no layer"),
        ]
        for i, (what, description, reason) in enumerate(cases):
            with self.subTest(what):
                path = os.path.join(tmp, f"case{i}.json")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(
                        description if isinstance(description, str) else json.dumps(description)
                    )
                r = check(path)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertTrue(r.stderr.startswith("check_layering: "), r.stderr)
                self.assertIn(reason, r.stderr)
        with self.subTest("no such file"):
            r = check(os.path.join(tmp, "absent.json"))
            self.assertEqual((r.returncode, r.stdout), (2, ""))
            self.assertEqual(
                r.stderr.splitlines(),
                [f"check_layering: cannot read {tmp}/absent.json: No such file or directory"],
            )

    def test_a_wrong_command_line_is_one_line_naming_what_is_wrong(self):
        for args, said in (
            ((), "expected one layering description"),
            (("a.json", "b.json"), "expected one layering description"),
            (("--strict", "a.json"), "unknown flag --strict"),
        ):
            with self.subTest(args=args):
                r = subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True)
                self.assertEqual(
                    (r.returncode, r.stdout, r.stderr),
                    (2, "", f"check_layering: {said}; usage: check_layering LAYERING_JSON\n"),
                )


if __name__ == "__main__":
    if BUILD is None:
        sys.exit("usage: check_layering_test.py CMAKE BUILD_DIR")
    os.makedirs(BUILD, exist_ok=True)  # the tests make their scratch folders inside it
    unittest.main()
