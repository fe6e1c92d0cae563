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

# The names in table order, from the one place that writes them.
HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = ""
for header in ("chain_tests.h", os.path.join("..", "benchmarks", "benchmarks.h")):
    with open(os.path.join(HERE, header)) as f:
        TABLES += f.read()


def table(macro):
    body = re.search(r"#define %s\(X(?:, X_SUB)?\)((?:.*\\\n)*.*)" % macro, TABLES).group(1)
    return re.findall(r"\b(X|X_SUB)\((\w+)\)", body)


def lists_of_tests():
    body = re.search(r"#define LCC_CHAIN_TESTS\(X\)((?:.*\\\n)*.*)", TABLES).group(1)
    return re.findall(r"(LCC_CHAIN_\w+_TESTS)\(X\)", body)


with open(os.path.join(HERE, "..", "workloads", "parameters.json")) as f:
    PARAMETERS = json.load(f)

TESTS = [name for group in lists_of_tests() for _, name in table(group)]
# A benchmark made of sub-benchmarks has one per size of its parameters.
BENCHMARKS = [
    entry
    for kind, name in table("LCC_CHAIN_BENCHMARKS")
    for entry in (
        [name] if kind == "X" else [f"{name}/size-{n}" for n in PARAMETERS[name]["sizes"]]
    )
]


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
        self.assertEqual(r.stdout.split(), BENCHMARKS)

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
