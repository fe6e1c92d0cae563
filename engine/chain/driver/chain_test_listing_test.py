#!/usr/bin/python3
"""chain_test lists its tests and benchmarks exactly in table order, and runs no benchmark
unless one is selected."""
import json
import os
import re
import subprocess
import sys
import unittest

CHAIN_TEST = sys.argv.pop(1) if len(sys.argv) > 1 else None

# The tests' names in table order, from the one place that writes them.
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "chain_tests.h")) as f:
    TABLES = f.read()


def table(macro):
    body = re.search(r"#define %s\(X(?:, X_SUB)?\)((?:.*\\\n)*.*)" % macro, TABLES).group(1)
    return re.findall(r"\b(X|X_SUB)\((\w+)\)", body)


def lists_of_tests():
    body = re.search(r"#define LCC_CHAIN_TESTS\(X\)((?:.*\\\n)*.*)", TABLES).group(1)
    return re.findall(r"(LCC_CHAIN_\w+_TESTS)\(X\)", body)


def benchmarks():
    """The benchmarks in table order, as their definitions describe them (chain_floors of the
    same build)."""
    build = os.path.join(os.path.dirname(os.path.abspath(CHAIN_TEST)), "..", "..")
    chain_floors = os.path.join(build, "tools", "bench", "chain_floors", "chain_floors")
    r = subprocess.run([chain_floors, "--describe"], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return [b["name"] for b in json.loads(r.stdout)["benchmarks"]]


TESTS = [name for group in lists_of_tests() for _, name in table(group)]


def run(*args):
    return subprocess.run([CHAIN_TEST, *args], capture_output=True, text=True, timeout=300)


class Listing(unittest.TestCase):
    def test_tests_in_table_order(self):
        r = run("--gtest_list_tests")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), ["chain."] + TESTS)

    def test_benchmarks_in_table_order(self):
        r = run("--benchmark_list_tests=true", "--benchmark_filter=.")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), benchmarks())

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


if __name__ == "__main__":
    unittest.main()
