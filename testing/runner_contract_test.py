#!/usr/bin/python3
"""Checks the runner's command-line contract on the fixture executable."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

FIXTURE = sys.argv.pop(1) if len(sys.argv) > 1 else None
CRASH_FIXTURE = sys.argv.pop(1) if len(sys.argv) > 1 else None
SANITIZED = bool(os.environ.get("LCC_SANITIZE"))


def run(*args, fixture=None):
    return subprocess.run([fixture or FIXTURE, *args], capture_output=True, text=True,
                          timeout=120)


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
        self.assertRegex(failing.stdout, r"Expected equality of these values:\n +decided\n"
                                         r" +Which is: 3\n +2\n")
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

    def test_machine_formats_keep_stdout_for_the_results(self):
        for tests in (["--gtest_filter=-*"], ["--gtest_filter=fixture.TestPasses"], []):
            with self.subTest(tests=tests):
                r = run(*tests, "--benchmark_filter=ThreeAllocs|Sizes", "--benchmark_min_time=5x",
                        "--benchmark_format=json")
                names = [b["name"] for b in json.loads(r.stdout)["benchmarks"]]
                self.assertEqual(names, ["BenchmarkThreeAllocs", "BenchmarkSizes/size-1",
                                         "BenchmarkSizes/size-10"])
                self.assertRegex(r.stderr, r"(ok  |FAIL)\ttesting/fixture")
                if tests != ["--gtest_filter=-*"]:
                    self.assertIn("[ RUN      ] fixture.TestPasses", r.stderr)
        r = run("--gtest_filter=fixture.TestPasses", "--benchmark_filter=ThreeAllocs",
                "--benchmark_min_time=5x", "--benchmark_format=csv")
        self.assertEqual(r.returncode, 0, r.stderr)
        header, row = r.stdout.splitlines()
        self.assertTrue(header.startswith("name,iterations,"), header)
        self.assertTrue(row.startswith('"BenchmarkThreeAllocs",5,'), row)

    def test_names_do_not_change_with_a_fixed_count(self):
        exact = ["--gtest_filter=-*", "--benchmark_filter=^BenchmarkSizes/size-1$",
                 "--benchmark_min_time=7x"]
        listing = run(*exact, "--benchmark_list_tests")
        self.assertEqual(listing.stdout.split(), ["BenchmarkSizes/size-1"])
        console = run(*exact, "--benchmark_repetitions=2")
        self.assertEqual(console.returncode, 0, console.stderr)
        self.assertNotIn("iterations:", console.stdout)
        self.assertRegex(console.stdout, r"\nBenchmarkSizes/size-1 +\S+ \w?s +\S+ \w?s +7 B/op=0 allocs/op=0\n")
        self.assertRegex(console.stdout, r"\nBenchmarkSizes/size-1_median ")
        # The warm-up run before the repetitions is not reported.
        self.assertEqual(len(re.findall(r"\nBenchmarkSizes/size-1 ", console.stdout)), 2)
        self.assertNotIn("warm-up", console.stdout)
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.json")
            r = run(*exact, "--benchmark_out=" + out)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out) as f:
                [bench] = json.load(f)["benchmarks"]
        self.assertEqual((bench["name"], bench["run_name"], bench["iterations"]),
                         ("BenchmarkSizes/size-1", "BenchmarkSizes/size-1", 7))

    def test_figures_print_as_plain_numbers(self):
        r = run("--gtest_filter=-*", "--benchmark_filter=ThreeAllocs|Sizes/size-1$",
                "--benchmark_min_time=8x", "--benchmark_repetitions=3")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"BenchmarkThreeAllocs_mean .* B/op=120 allocs/op=3\n")
        # Nothing allocated: no variation, rather than 0/0.
        self.assertRegex(r.stdout, r"BenchmarkSizes/size-1_cv .* B/op=0.00% allocs/op=0.00%")
        self.assertNotIn("nan", r.stdout.lower())

    def test_an_empty_selection_warns(self):
        cases = [
            (["--gtest_filter=TestNope"], "--gtest_filter pattern 'TestNope' matches no test"),
            (["--gtest_filter=fixture.TestPasses-fixture.*"],
             "--gtest_filter=fixture.TestPasses-fixture.* selects no test"),
            (["--gtest_filter=-*", "--benchmark_filter=Nope"],
             "--benchmark_filter=Nope matches no benchmark"),
        ]
        for args, warning in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("warning: " + warning, r.stderr)
                self.assertIn("ok  \ttesting/fixture", r.stdout)
        quiet = run("--gtest_filter=-*")
        self.assertNotIn("warning", quiet.stderr)

    def test_bare_test_names_select_within_the_suite(self):
        for pattern, ran in (("TestPasses", ["TestPasses"]), ("Test*", ["TestPasses", "TestFails"]),
                             ("-TestFails", ["TestPasses"]),
                             ("TestPasses:fixture.TestFails", ["TestPasses", "TestFails"])):
            with self.subTest(pattern=pattern):
                r = run("--gtest_filter=" + pattern)
                self.assertEqual(re.findall(r"\[ RUN      \] fixture\.(\w+)", r.stdout), ran)
                self.assertNotIn("warning", r.stderr)

    def test_results_place_each_test_where_it_is_written(self):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runner_fixture.cpp")
        with open(source) as f:
            written = {m.group(1): n for n, line in enumerate(f, 1)
                       if (m := re.match(r"void (Test\w+)\(\)", line))}
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "sub", "tests.xml")
            r = run("--gtest_output=xml:" + out)
            self.assertEqual(r.returncode, 1, r.stdout)
            with open(out) as f:
                xml = f.read()
        for name in ("TestPasses", "TestFails"):
            self.assertRegex(xml, r'name="%s" file="[^"]*testing/runner_fixture.cpp" line="%d"'
                             % (name, written[name]))

    def test_bad_values_are_refused_before_anything_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            blocked = os.path.join(tmp, "file")
            open(blocked, "w").close()
            cases = [
                "--benchmark_format=xml", "--benchmark_out_format=yaml", "--benchmark_filter=[",
                "--benchmark_filter=" + "a" * 18700, "--benchmark_repetitions=-3",
                "--benchmark_repetitions=-1", "--benchmark_repetitions=0",
                "--benchmark_min_time=-1", "--benchmark_min_time=", "--benchmark_min_time=nan",
                "--benchmark_min_time=1e308", "--benchmark_min_time=0x",
                "--benchmark_min_time=tenx", "--benchmark_min_time=99999999999999999999x",
                "--benchmark_min_warmup_time=-0.5", "--benchmark_counters_tabular=maybe",
                "--benchmark_color=sometimes", "--benchmark_time_unit=fortnight",
                "--benchmark_context=novalue", "--benchmark_out=" + os.path.join(blocked, "x.json"),
                "--benchmark_out=" + tmp, "--gtest_output=xml:" + os.path.join(blocked, "t.xml"),
                "--gtest_output=yaml", "--gtest_repeat=often", "--gtest_random_seed=100000",
                "--gtest_shuffle=perhaps", "--gtest_color=maybe", "--gtest_flagfile=flags.txt",
                "--gtest_filter",
            ]
            for arg in cases:
                with self.subTest(arg=arg[:60]):
                    r = run(arg, "--benchmark_filter=ThreeAllocs")
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr[:300])
                    [line] = r.stderr.splitlines()
                    self.assertIn("invalid flag value " + arg[:60], line)
                    self.assertEqual(r.stdout, "", "nothing may run")
            self.assertEqual(os.listdir(tmp), ["file"], "a refused value changes nothing")

    def test_a_large_fixed_count_runs(self):
        r = run("--gtest_filter=-*", "--benchmark_filter=Sizes/size-1$",
                "--benchmark_min_time=3000000x")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"BenchmarkSizes/size-1 .* 3000000 B/op=0 ")

    def test_unknown_flags_are_refused(self):
        for args in (["--bogus"], ["--gtest_filter=*", "--benchmark_nonsense=1"], ["stray"],
                     ["--benchmark_min_time=tenx"], ["--benchmark_min_time=0x"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(args[-1], r.stderr)
                self.assertNotIn("TestPasses", r.stdout, "nothing may run")


class CrashReport(unittest.TestCase):
    def crash(self, *args):
        r = run(*args, fixture=CRASH_FIXTURE)
        self.assertNotEqual(r.returncode, 0)
        self.assertNotIn(r.returncode, (1, 2), "a crash is not an ordinary failure")
        return r

    def test_a_fatal_signal_is_reported(self):
        if SANITIZED:
            self.skipTest("the sanitizer reports the signal itself")
        r = self.crash("--gtest_filter=TestNullDereference")
        self.assertIn("*** SIGSEGV", r.stderr)
        self.assertIn("*** while running crashfixture.TestNullDereference", r.stderr)
        self.assertRegex(r.stderr, r"DereferenceNull(\(\))?\n +\S*testing/runner_crash_fixture.cpp:\d+")
        self.assertIn("FAIL\ttesting/crashfixture", r.stdout)

    def test_an_uncaught_exception_is_reported(self):
        for args, running in ((["--gtest_filter=TestThrows"], "crashfixture.TestThrows"),
                              (["--gtest_filter=-*", "--benchmark_filter=."], "BenchmarkThrows")):
            with self.subTest(args=args):
                r = self.crash(*args)
                self.assertIn("uncaught exception of type std::logic_error: "
                              "the fixture's own failure", r.stderr)
                self.assertIn("*** while running " + running, r.stderr)
                self.assertRegex(r.stderr, r"ThrowLogicError(\(\))?\n +\S*testing/runner_crash_fixture.cpp:\d+")
                self.assertIn("FAIL\ttesting/crashfixture", r.stdout)

    def test_the_verdict_goes_to_stderr_beside_machine_output(self):
        r = self.crash("--gtest_filter=-*", "--benchmark_filter=.", "--benchmark_format=json")
        self.assertIn("FAIL\ttesting/crashfixture", r.stderr)
        self.assertNotIn("FAIL", r.stdout)

    def test_death_tests_keep_working(self):
        r = run("--gtest_filter=TestDeathTestStillWorks", fixture=CRASH_FIXTURE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("***", r.stderr)


if __name__ == "__main__":
    unittest.main()
