#!/usr/bin/python3
"""Checks the runner's command-line contract on the fixture executable."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

FIXTURE = sys.argv.pop(1) if len(sys.argv) > 1 else None


def run(*args):
    return subprocess.run([FIXTURE, *args], capture_output=True, text=True, timeout=120)


class RunnerContract(unittest.TestCase):
    def test_lists_tests_in_table_order(self):
        r = run("--gtest_list_tests")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), ["fixture.", "TestPasses", "TestFails"])

    def test_lists_benchmarks_in_table_order_with_sub_benchmarks(self):
        r = run("--gtest_filter=-*", "--benchmark_list_tests=true", "--benchmark_filter=.")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), [
            "BenchmarkThreeAllocs", "BenchmarkReportsError",
            "BenchmarkSizes/size-1", "BenchmarkSizes/size-10"])

    def test_exit_status_follows_the_tests(self):
        ok = run("--gtest_filter=fixture.TestPasses")
        self.assertEqual(ok.returncode, 0, ok.stdout)
        self.assertIn("ok  \ttesting/fixture", ok.stdout)
        failing = run()
        self.assertEqual(failing.returncode, 1, failing.stdout)
        self.assertIn("this test always fails", failing.stdout)
        self.assertIn("FAIL\ttesting/fixture", failing.stdout)

    def test_no_benchmark_runs_unless_selected(self):
        r = run("--gtest_filter=fixture.TestPasses")
        self.assertNotIn("Benchmark", r.stdout + r.stderr)

    def test_allocations_per_iteration_at_fixed_iterations(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.json")
            r = run("--gtest_filter=-*", "--benchmark_filter=ThreeAllocs",
                    "--benchmark_min_time=50x", "--benchmark_out=" + out,
                    "--benchmark_out_format=json")
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                [bench] = json.load(f)["benchmarks"]
        self.assertEqual(bench["iterations"], 50)
        self.assertEqual(bench["allocs/op"], 3)
        self.assertGreaterEqual(bench["B/op"], 120)
        self.assertLess(bench["B/op"], 4096, "set-up before the loop must not count")

    def test_allocation_columns_on_the_console(self):
        r = run("--gtest_filter=-*", "--benchmark_filter=ThreeAllocs", "--benchmark_min_time=10x")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"B/op=120 +allocs/op=3")

    def test_a_benchmark_error_fails_the_run(self):
        r = run("--gtest_filter=-*", "--benchmark_filter=ReportsError")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)

    def test_unknown_flags_are_refused(self):
        for args in (["--bogus"], ["--gtest_filter=*", "--benchmark_nonsense=1"], ["stray"],
                     ["--benchmark_min_time=tenx"], ["--benchmark_min_time=0x"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(args[-1], r.stderr)
                self.assertNotIn("TestPasses", r.stdout, "nothing may run")


if __name__ == "__main__":
    unittest.main()
