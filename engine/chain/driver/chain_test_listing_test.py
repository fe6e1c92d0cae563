#!/usr/bin/python3
"""chain_test's own listing is the truth about its tables: the tests and benchmarks it lists
are the ones a run runs, in the same order; CTest has one entry for each; no benchmark runs
unless one is selected.

    chain_test_listing_test.py CHAIN_TEST [BUILD_DIR CTEST]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHAIN_TEST = sys.argv.pop(1) if len(sys.argv) > 1 else None
BUILD_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else None
CTEST = sys.argv.pop(1) if len(sys.argv) > 1 else None


def run(*args, timeout=300):
    return subprocess.run([CHAIN_TEST, *args], capture_output=True, text=True, timeout=timeout)


def listed_tests():
    r = run("--gtest_list_tests")
    assert r.returncode == 0, r.stderr
    suite, names = None, []
    for line in r.stdout.splitlines():
        if not line.startswith(" "):
            suite = line.strip().rstrip(".")
        else:
            names.append(suite + "." + line.strip())
    return names


def listed_benchmarks():
    r = run("--benchmark_list_tests=true", "--benchmark_filter=.")
    assert r.returncode == 0, r.stderr
    return r.stdout.split()


def report(*args):
    """GoogleTest's JSON report of a run or a listing with args: its tests, in order."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "tests.json")
        r = run(*args, "--gtest_output=json:" + out)
        with open(out) as f:
            doc = json.load(f)
    tests = [(s["name"] + "." + t["name"], t) for s in doc["testsuites"] for t in s["testsuite"]]
    return r, tests


class Listing(unittest.TestCase):
    def test_the_tests_listed_are_those_a_run_runs_in_that_order(self):
        listed = listed_tests()
        self.assertTrue(listed)
        self.assertEqual({name.split(".")[0] for name in listed}, {"chain"})
        r, ran = report()
        self.assertEqual(r.returncode, 0, r.stdout[-2000:])
        self.assertEqual([name for name, _ in ran], listed)

    def test_the_benchmarks_listed_are_those_a_run_runs_in_that_order(self):
        listed = listed_benchmarks()
        self.assertTrue(listed)
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=.",
            "--benchmark_min_time=1x",
            "--benchmark_format=json",
        )
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        self.assertEqual([b["name"] for b in json.loads(r.stdout)["benchmarks"]], listed)
        # A table's sub-benchmarks are listed together, each under its table's name.
        tables = [name.split("/")[0] for name in listed if "/" in name]
        for table in set(tables):
            at = [i for i, name in enumerate(listed) if name.startswith(table + "/")]
            self.assertEqual(at, list(range(at[0], at[0] + len(at))), table)

    def test_a_run_without_benchmark_selection_runs_none(self):
        r = run("--gtest_filter=chain.TestNew")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("Benchmark", r.stdout + r.stderr)
        self.assertIn("ok  \tengine/chain", r.stdout)

    def test_unknown_flag(self):
        r = run("--gtest_filter=chain.TestNew", "--no-such-flag")
        self.assertEqual(r.returncode, 2)
        self.assertIn("unknown flag: --no-such-flag", r.stderr)
        self.assertNotIn("TestNew", r.stdout)

    def test_the_transitive_voting_tests_share_nothing(self):
        # Those written in the transitive voting tests' file pass repeated and shuffled among
        # themselves (each also passes alone, as its own CTest entry).
        _, tests = report("--gtest_list_tests")
        mine = [name for name, t in tests if t["file"].endswith("transitive_voting_tests.cpp")]
        self.assertGreater(len(mine), 1)
        r = run("--gtest_filter=" + ":".join(mine), "--gtest_repeat=50", "--gtest_shuffle")
        self.assertEqual(r.returncode, 0, r.stdout[-2000:])
        self.assertEqual(r.stdout.count("[       OK ]"), 50 * len(mine))

    @unittest.skipUnless(CTEST, "needs the build folder and ctest")
    def test_ctest_has_an_entry_for_each_test_and_benchmark(self):
        # Read from a copy of the build's test files, so that CTest's own log in the build
        # folder is the one of the run that is going on.
        with tempfile.TemporaryDirectory() as tmp:
            for root, _, files in os.walk(BUILD_DIR):
                if "CTestTestfile.cmake" in files:
                    to = os.path.join(tmp, os.path.relpath(root, BUILD_DIR))
                    os.makedirs(to, exist_ok=True)
                    shutil.copy(os.path.join(root, "CTestTestfile.cmake"), to)
            r = subprocess.run(
                [CTEST, "--show-only=json-v1", "--test-dir", tmp, "-R", "^chain_test[.]"],
                capture_output=True,
                text=True,
                timeout=300,
            )
        self.assertEqual(r.returncode, 0, r.stderr)
        entries = [t["name"] for t in json.loads(r.stdout)["tests"]]
        expected = ["chain_test." + n for n in listed_tests() + listed_benchmarks()]
        self.assertEqual(sorted(entries), sorted(expected))
        tests = [e for e in entries if e.startswith("chain_test.chain.")]
        self.assertEqual(tests, ["chain_test." + n for n in listed_tests()], "in table order")


if __name__ == "__main__":
    unittest.main()
