"""The merge refuses every incomplete set of shards and names what is wrong; the exhaustive
walk's shards add up to the unsharded walk for several shard counts; a mutation run's records
are each its own file's."""

import contextlib
import copy
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import common  # noqa: E402

EXPLORER = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None
COMMIT = "0123456789abcdef0123456789abcdef01234567"


def shard(index, total, count=7, **over):
    lo, hi = common.shard_range(count, index, total)
    cat = {"kind": "random", "count": count, "seed_base": 1}
    doc = {
        "campaign": "explore",
        "catalogue": cat,
        "catalogue_digest": common.digest(cat),
        "shard": {"index": index, "total": total},
        "commit": COMMIT,
        "status": "complete",
        "seconds": 1.0,
        "items": [
            {"index": k, "property": "P", "seed": 1 + k, "outcome": "passed", "histories": 10}
            for k in range(lo, hi)
        ],
    }
    doc.update(over)
    return doc


def merge(docs, *flags):
    with tempfile.TemporaryDirectory() as d:
        for n, doc in enumerate(docs):
            with open(os.path.join(d, f"r{n}.json"), "w") as f:
                json.dump(doc, f)
        out = os.path.join(d, "merged.json")
        p = subprocess.run(
            [sys.executable, os.path.join(HERE, "merge.py"), *flags, f"--out={out}", d],
            capture_output=True,
            text=True,
        )
        with open(out) as f:
            return p.returncode, p.stdout + p.stderr, json.load(f)


class Merge(unittest.TestCase):
    def test_shards_partition_the_catalogue(self):
        for count in (0, 1, 2, 6, 7, 20):
            for total in (1, 3, 7, 8):
                got = [k for i in range(total) for k in range(*common.shard_range(count, i, total))]
                self.assertEqual(got, list(range(count)), (count, total))

    def test_complete_shards_merge_clean_and_alike(self):
        rc1, _, one = merge([shard(0, 1)])
        rc3, out, three = merge([shard(i, 3) for i in range(3)])
        self.assertEqual((rc1, rc3), (0, 0), out)
        self.assertEqual(one["work"], three["work"])
        self.assertEqual(
            three["totals"], {"P": {"histories": 70, "seeds": 7, "counterexamples": 0}}
        )

    def test_refusals_name_the_shard(self):
        good = [shard(i, 3) for i in range(3)]
        cases = {
            "missing": (good[:1] + good[2:], [], "missing shards of 3: 1"),
            "cut short": (
                [good[0], shard(1, 3, status="interrupted"), good[2]],
                [],
                "shard 1 is interrupted",
            ),
            "failed": ([good[0], good[1], shard(2, 3, status="failed")], [], "shard 2 is failed"),
            "other commit": (
                [good[0], shard(1, 3, commit="f" * 40), good[2]],
                [],
                "shard 1 ran on " + "f" * 40,
            ),
            "not the asked commit": (good, ["--commit=" + "e" * 40], "ran on " + COMMIT),
            "uncommitted tree": (
                [good[0], good[1], shard(2, 3, commit=COMMIT + "+dirty")],
                [],
                "shard 2 ran on a checkout that is not a commit",
            ),
            "twice": (good + [copy.deepcopy(good[1])], [], "shard 1 given twice"),
            "fewer than asked": (good, ["--shards=4"], "shard 0/3 is not one of 4"),
            "another catalogue": (
                [good[0], good[1], shard(2, 3, count=8)],
                [],
                "different catalogues",
            ),
        }
        for name, (docs, flags, text) in cases.items():
            with self.subTest(name):
                rc, out, merged = merge(docs, *flags)
                self.assertEqual(rc, 1, out)
                self.assertIn(text, out)
                self.assertFalse(merged["complete"])

    def test_items_lost_inside_a_complete_shard_are_named(self):
        docs = [shard(i, 3) for i in range(3)]
        del docs[1]["items"][0]
        rc, out, _ = merge(docs)
        self.assertEqual(rc, 1)
        self.assertIn("the shards ran 6 of 7 items; not run: [2]", out)

    def test_a_finding_fails_a_complete_merge(self):
        docs = [shard(i, 3) for i in range(3)]
        docs[2]["items"][0].update(outcome="counterexample", histories=3)
        rc, out, merged = merge(docs)
        self.assertEqual(rc, 1)
        self.assertTrue(merged["complete"])
        self.assertIn("finding: P (item 4)", out)

    @unittest.skipUnless(EXPLORER, "give the explorer's path to walk it")
    def test_walk_shards_add_up_to_the_unsharded_walk(self):
        def walk(shard):
            env = dict(
                os.environ,
                EXPLORE_DEPTH="4",
                EXPLORE_SHARD=shard,
                EXPLORE_COUNTEREXAMPLES=tempfile.gettempdir(),
            )
            out = subprocess.run(
                [EXPLORER, "--gtest_filter=*EveryShortHistory*"],
                env=env,
                capture_output=True,
                text=True,
                check=True,
            ).stdout
            counts = {}
            for line in out.splitlines():
                if line.startswith("exhaustive shard "):
                    head, _, cells = line.partition(f" {shard} ")
                    for cell in cells.split():
                        d, h, s = map(int, cell.split(":"))
                        c = counts.setdefault((head, d), [0, 0])
                        c[0] += h
                        c[1] += s
            self.assertTrue(counts, out)
            return counts

        whole = walk("0/1")
        for total in (3, 7):
            summed = {}
            for i in range(total):
                for k, (h, s) in walk(f"{i}/{total}").items():
                    c = summed.setdefault(k, [0, 0])
                    c[0] += h
                    c[1] += s
            self.assertEqual(summed, whole, total)


class MutationRecords(unittest.TestCase):
    def test_each_record_counts_the_tests_of_its_own_file(self):
        import mutate

        plan = {"a.cpp": ["t1", "t2", "t3"], "b.cpp": ["t1"]}
        graph = mock.Mock(tests={n: set() for n in plan["a.cpp"]})
        graph.tests_for = lambda rel, _: plan[rel]
        items = [(rel, 1, "x = y == z;\n", "x = y != z;\n") for rel in sorted(plan)]
        with tempfile.TemporaryDirectory() as d, contextlib.ExitStack() as stack:
            src = os.path.join(d, "w0", "src")
            os.makedirs(src)
            for rel in plan:
                with open(os.path.join(src, rel), "w") as f:
                    f.write(items[0][2])
            for name, fake in {
                "Graph": mock.Mock(return_value=graph),
                "copy_tree": mock.Mock(),
                "parallel": lambda cmds: [0] * len(cmds),
                "ctest": mock.Mock(return_value=("pass", None)),
                "check": mock.Mock(return_value=("caught by a test", "t1")),
            }.items():
                stack.enter_context(mock.patch.object(mutate, name, fake))
            stack.enter_context(mock.patch.object(mutate.subprocess, "run"))
            stack.enter_context(contextlib.redirect_stderr(io.StringIO()))
            doc = {}
            status = mutate.campaign(d, items, 0, 2, 1, 1, 60, re.compile("."), False, {}, doc, d)
            self.assertEqual(status, "complete")
            self.assertEqual(
                [(r["file"], r["tests"]) for r in doc["items"]], [("a.cpp", 3), ("b.cpp", 1)]
            )
            for rel in plan:
                with open(os.path.join(src, rel)) as f:
                    self.assertEqual(f.read(), items[0][2], rel)

    def test_the_entry_that_did_not_pass_is_named_however_it_ended(self):
        import mutate

        def report(*lines):
            return "\n".join(f"{k}/9 Test #{k}: {line}" for k, line in enumerate(lines, 1))

        ok = "ok_test ..........   Passed    0.01 sec"
        skipped = "slurm_test .......***Skipped   0.00 sec"
        for status, kind in [
            ("***Failed    0.02 sec", "fail"),
            ("***Timeout  60.01 sec", "timeout"),
            ("***Exception: SegFault  0.00 sec", "fail"),
            ("Subprocess aborted***Exception:   0.00 sec", "fail"),
            ("***Not Run   0.00 sec", "fail"),
        ]:
            out = report(ok, skipped, "bad_test ........." + status, "later_test ...***Failed")
            self.assertEqual(mutate.verdict(8, out), (kind, "bad_test"), status)
        self.assertEqual(mutate.verdict(0, report(ok)), ("pass", None))
        self.assertEqual(mutate.verdict(8, "Errors while running CTest"), ("fail", "(ctest)"))


if __name__ == "__main__":
    unittest.main()
