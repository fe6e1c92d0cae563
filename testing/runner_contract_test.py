#!/usr/bin/python3
"""Checks the runner's command-line contract on the fixture executable."""
import csv
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree

FIXTURE = sys.argv.pop(1) if len(sys.argv) > 1 else None
CRASH_FIXTURE = sys.argv.pop(1) if len(sys.argv) > 1 else None
SLOW_FIXTURE = sys.argv.pop(1) if len(sys.argv) > 1 else None
SANITIZED = bool(os.environ.get("LCC_SANITIZE"))
# The environment without the variables the runner reads, so that the caller's cannot change
# what a case checks.
CLEAN_ENV = {
    k: v
    for k, v in os.environ.items()
    if not k.startswith(("GTEST_", "BENCHMARK_", "TESTBRIDGE_"))
    and k not in ("XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE")
}


def run(*args, fixture=None, env=None, timeout=120, **kwargs):
    return subprocess.run(
        [fixture or FIXTURE, *args],
        capture_output=True,
        text=True,
        timeout=timeout,
        env={**CLEAN_ENV, **(env or {})},
        **kwargs,
    )


class RunnerContract(unittest.TestCase):
    def test_lists_tests_in_table_order(self):
        r = run("--gtest_list_tests")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.split(), ["fixture.", "TestPasses", "TestFails"])

    def test_lists_benchmarks_in_table_order_with_sub_benchmarks(self):
        r = run("--gtest_filter=-*", "--benchmark_list_tests=true", "--benchmark_filter=.")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(
            r.stdout.split(),
            [
                "BenchmarkThreeAllocs",
                "BenchmarkReportsError",
                "BenchmarkCannotStartThread",
                "BenchmarkSizes/size-1",
                "BenchmarkSizes/size-10",
            ],
        )

    def test_exit_status_follows_the_tests(self):
        ok = run("--gtest_filter=fixture.TestPasses")
        self.assertEqual(ok.returncode, 0, ok.stdout)
        self.assertIn("ok  \ttesting/fixture", ok.stdout)
        failing = run()
        self.assertEqual(failing.returncode, 1, failing.stdout)
        self.assertIn("this test always fails", failing.stdout)
        self.assertRegex(
            failing.stdout,
            r"Expected equality of these values:\n +decided\n" r" +Which is: 3\n +2\n",
        )
        self.assertIn("FAIL\ttesting/fixture", failing.stdout)

    def test_no_benchmark_runs_unless_selected(self):
        r = run("--gtest_filter=fixture.TestPasses")
        self.assertNotIn("Benchmark", r.stdout + r.stderr)

    def test_allocations_per_iteration_at_fixed_iterations(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.json")
            r = run(
                "--gtest_filter=-*",
                "--benchmark_filter=ThreeAllocs",
                "--benchmark_min_time=50x",
                "--benchmark_out=" + out,
                "--benchmark_out_format=json",
            )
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
        # A resource the body cannot get fails that benchmark by name; the next one runs.
        r = run("--gtest_filter=-*", "--benchmark_filter=CannotStartThread|Sizes")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(
            r.stdout,
            r"BenchmarkCannotStartThread +ERROR OCCURRED: 'cannot run: thread: Resource"
            r" temporarily unavailable'",
        )
        self.assertIn("BenchmarkSizes/size-10", r.stdout)
        self.assertIn("FAIL\ttesting/fixture", r.stdout)

    def test_machine_formats_keep_stdout_for_the_results(self):
        for tests in (["--gtest_filter=-*"], ["--gtest_filter=fixture.TestPasses"], []):
            with self.subTest(tests=tests):
                r = run(
                    *tests,
                    "--benchmark_filter=ThreeAllocs|Sizes",
                    "--benchmark_min_time=5x",
                    "--benchmark_format=json",
                )
                names = [b["name"] for b in json.loads(r.stdout)["benchmarks"]]
                self.assertEqual(
                    names,
                    ["BenchmarkThreeAllocs", "BenchmarkSizes/size-1", "BenchmarkSizes/size-10"],
                )
                self.assertRegex(r.stderr, r"(ok  |FAIL)\ttesting/fixture")
                if tests != ["--gtest_filter=-*"]:
                    self.assertIn("[ RUN      ] fixture.TestPasses", r.stderr)
        r = run(
            "--gtest_filter=fixture.TestPasses",
            "--benchmark_filter=ThreeAllocs",
            "--benchmark_min_time=5x",
            "--benchmark_format=csv",
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        header, row = r.stdout.splitlines()
        self.assertTrue(header.startswith("name,iterations,"), header)
        self.assertTrue(row.startswith('"BenchmarkThreeAllocs",5,'), row)

    def test_names_do_not_change_with_a_fixed_count(self):
        exact = [
            "--gtest_filter=-*",
            "--benchmark_filter=^BenchmarkSizes/size-1$",
            "--benchmark_min_time=7x",
        ]
        listing = run(*exact, "--benchmark_list_tests")
        self.assertEqual(listing.stdout.split(), ["BenchmarkSizes/size-1"])
        console = run(*exact, "--benchmark_repetitions=2")
        self.assertEqual(console.returncode, 0, console.stderr)
        self.assertNotIn("iterations:", console.stdout)
        self.assertRegex(
            console.stdout, r"\nBenchmarkSizes/size-1 +\S+ \w?s +\S+ \w?s +7 B/op=0 allocs/op=0\n"
        )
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
        self.assertEqual(
            (bench["name"], bench["run_name"], bench["iterations"]),
            ("BenchmarkSizes/size-1", "BenchmarkSizes/size-1", 7),
        )

    def test_figures_print_as_plain_numbers(self):
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=ThreeAllocs|Sizes/size-1$",
            "--benchmark_min_time=8x",
            "--benchmark_repetitions=3",
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"BenchmarkThreeAllocs_mean .* B/op=120 allocs/op=3\n")
        # Nothing allocated: no variation, rather than 0/0.
        self.assertRegex(r.stdout, r"BenchmarkSizes/size-1_cv .* B/op=0.00% allocs/op=0.00%")
        self.assertNotIn("nan", r.stdout.lower())

    def test_an_empty_selection_warns(self):
        cases = [
            (["--gtest_filter=TestNope"], "--gtest_filter pattern 'TestNope' matches no test"),
            (
                ["--gtest_filter=fixture.TestPasses-fixture.*"],
                "--gtest_filter=fixture.TestPasses-fixture.* selects no test",
            ),
            (
                ["--gtest_filter=-*", "--benchmark_filter=Nope"],
                "--benchmark_filter=Nope matches no benchmark",
            ),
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
        for pattern, ran in (
            ("TestPasses", ["TestPasses"]),
            ("Test*", ["TestPasses", "TestFails"]),
            ("-TestFails", ["TestPasses"]),
            ("TestPasses:fixture.TestFails", ["TestPasses", "TestFails"]),
        ):
            with self.subTest(pattern=pattern):
                r = run("--gtest_filter=" + pattern)
                self.assertEqual(re.findall(r"\[ RUN      \] fixture\.(\w+)", r.stdout), ran)
                self.assertNotIn("warning", r.stderr)

    def test_results_place_each_test_where_it_is_written(self):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runner_fixture.cpp")
        with open(source) as f:
            written = {
                m.group(1): n
                for n, line in enumerate(f, 1)
                if (m := re.match(r"void (Test\w+)\(\)", line))
            }
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "sub", "tests.xml")
            r = run("--gtest_output=xml:" + out)
            self.assertEqual(r.returncode, 1, r.stdout)
            with open(out) as f:
                xml = f.read()
        for name in ("TestPasses", "TestFails"):
            self.assertRegex(
                xml,
                r'name="%s" file="[^"]*testing/runner_fixture.cpp" line="%d"'
                % (name, written[name]),
            )

    def test_bad_values_are_refused_before_anything_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            blocked = os.path.join(tmp, "file")
            open(blocked, "w").close()
            cases = [
                "--benchmark_format=xml",
                "--benchmark_out_format=yaml",
                "--benchmark_filter=[",
                "--benchmark_filter=(a)\\1",
                "--benchmark_repetitions=-3",
                "--benchmark_repetitions=-1",
                "--benchmark_repetitions=0",
                "--benchmark_min_time=-1",
                "--benchmark_min_time=",
                "--benchmark_min_time=nan",
                "--benchmark_min_time=1e308",
                "--benchmark_min_time=0x",
                "--benchmark_min_time=tenx",
                "--benchmark_min_time=99999999999999999999x",
                "--benchmark_min_warmup_time=-0.5",
                "--benchmark_counters_tabular=maybe",
                "--benchmark_color=sometimes",
                "--benchmark_time_unit=fortnight",
                "--benchmark_context=novalue",
                "--benchmark_out=" + os.path.join(blocked, "x.json"),
                "--benchmark_out=" + tmp,
                "--gtest_output=xml:" + os.path.join(blocked, "t.xml"),
                "--gtest_output=yaml",
                "--gtest_repeat=often",
                "--gtest_random_seed=100000",
                "--gtest_shuffle=perhaps",
                "--gtest_color=maybe",
                "--gtest_flagfile=flags.txt",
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
        r = run(
            "--gtest_filter=-*", "--benchmark_filter=Sizes/size-1$", "--benchmark_min_time=3000000x"
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"BenchmarkSizes/size-1 .* 3000000 B/op=0 ")

    def test_unknown_flags_are_refused(self):
        for args in (
            ["--bogus"],
            ["--gtest_filter=*", "--benchmark_nonsense=1"],
            ["--gtest_filtr=TestPasses"],
            ["stray"],
            ["--benchmark_min_time=tenx"],
            ["--benchmark_min_time=0x"],
        ):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                [line] = r.stderr.splitlines()
                self.assertIn(args[-1], line)
                self.assertEqual(r.stdout, "", "nothing may run, no library's help")

    def test_help_is_help(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                r = run(flag, "--bogus")
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertIn("--benchmark_filter=<regex>", r.stdout)
                self.assertIn("--dry_run", r.stdout)
                self.assertIn("--gtest_filter=", r.stdout)
                self.assertIn("[--benchmark_repetitions=<num_repetitions>]", r.stdout)
                self.assertNotIn("TestPasses", r.stdout, "nothing may run")

    def test_a_dry_run_checks_and_runs_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            kept = os.path.join(tmp, "kept.json")
            with open(kept, "w") as f:
                f.write("yesterday")
            for args in (
                [],
                ["--benchmark_filter=.", "--benchmark_out=" + kept, "--benchmark_format=json"],
                ["--gtest_output=xml:" + os.path.join(tmp, "sub", "t.xml"), "--timeout=1s"],
                ["--gtest_list_tests", "--benchmark_list_tests", "--benchmark_filter=."],
                ["--benchmark_filter=.", "--memprofile=" + os.path.join(tmp, "mem.prof")],
            ):
                with self.subTest(args=args):
                    r = run("--dry_run", *args)
                    self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
            self.assertEqual(os.listdir(tmp), ["kept.json"], "no output opened")
            with open(kept) as f:
                self.assertEqual(f.read(), "yesterday")


# Refused before anything runs: (flags, environment, the one line's text), each exiting 2
# having run nothing; {tmp} is a scratch folder, {b} a file there, {fifo} a FIFO no process
# reads, {same} a file not made yet, {link} a symbolic link to it, {hardlink} a hard link to {b}.
REFUSALS = [
    (
        [],
        {"BENCHMARK_REPETITIONS": "-1"},
        "invalid environment value BENCHMARK_REPETITIONS=-1: want a whole number",
    ),
    (
        [],
        {"GTEST_OUTPUT": "xml:{b}/x.xml"},
        "invalid environment value GTEST_OUTPUT=xml:{b}/x.xml: cannot write",
    ),
    (
        [],
        {"BENCHMARK_FORMAT": "xml"},
        "invalid environment value BENCHMARK_FORMAT=xml: want one of console|json|csv",
    ),
    (
        ["--benchmark_format=json"],
        {"GTEST_REPEAT": "abc"},
        "invalid environment value GTEST_REPEAT=abc: want a whole number",
    ),
    ([], {"GTEST_SHUFFLE": "perhaps"}, "GTEST_SHUFFLE=perhaps: want true or false"),
    (
        ["--gtest_filter=TestPasses"],
        {"BENCHMARK_FILTER": "."},
        "BENCHMARK_FILTER in the environment: benchmarks run only when the command line asks for them; give --benchmark_filter=... instead",
    ),
    ([], {"BENCHMARK_LIST_TESTS": "true"}, "give --benchmark_list_tests=..."),
    (
        ["--cpuprofile={tmp}/cpu.prof"],
        {"CPUPROFILE": "{tmp}/env.prof"},
        "CPUPROFILE in the environment and --cpuprofile both name a CPU profile",
    ),
    (
        ["--benchmark_min_time=1000"],
        {},
        "--benchmark_min_time=1000: a bare number is seconds: write 1000x for 1000 iterations, or 1000s for 1000 seconds",
    ),
    (["--gtest_filtr=TestPasses"], {}, "unknown flag: --gtest_filtr=TestPasses"),
    (["--gtest-filter=TestPasses"], {}, "unknown flag: --gtest-filter=TestPasses"),
    (["-gtest_filter=TestPasses"], {}, "unknown flag: -gtest_filter=TestPasses"),
    (["stray"], {}, "unexpected argument: stray"),
    ([], {"GTEST_FLAGFILE": "flags.txt"}, "GTEST_FLAGFILE=flags.txt: not taken"),
    (
        [],
        {"GTEST_STREAM_RESULT_TO": "localhost:1"},
        "GTEST_STREAM_RESULT_TO=localhost:1: not taken",
    ),
    ([], {"XML_OUTPUT_FILE": "{b}/x.xml"}, "XML_OUTPUT_FILE={b}/x.xml: cannot write"),
    ([], {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "maybe"}, "want true or false"),
    ([], {"GTEST_TOTAL_SHARDS": "2"}, "GTEST_TOTAL_SHARDS=2: GTEST_SHARD_INDEX is not set"),
    ([], {"GTEST_TOTAL_SHARDS": "2", "GTEST_SHARD_INDEX": "2"}, "GTEST_SHARD_INDEX=2: want"),
    ([], {"GTEST_TOTAL_SHARDS": "0", "GTEST_SHARD_INDEX": "0"}, "GTEST_TOTAL_SHARDS=0: want"),
    ([], {"TEST_PREMATURE_EXIT_FILE": "{b}/x"}, "TEST_PREMATURE_EXIT_FILE={b}/x: cannot"),
    ([], {"GTEST_SHARD_STATUS_FILE": "{b}/x"}, "GTEST_SHARD_STATUS_FILE={b}/x: cannot"),
    (["--gtest_output=xml:"], {}, "--gtest_output=xml:: no path after the colon"),
    (
        ["--gtest_stream_result_to=localhost:1"],
        {},
        "--gtest_stream_result_to=localhost:1: not taken",
    ),
    (["--gtest_internal_run_death_test=abc"], {}, "--gtest_internal_run_death_test=abc: want"),
    (["--gtest_internal_run_death_test=f|1|0|999"], {}, "with fd open"),
    (["--benchmark_out={fifo}"], {}, "cannot write {fifo}: a FIFO that no process reads"),
    (["--gtest_output=json:{fifo}"], {}, "cannot write {fifo}: a FIFO that no process reads"),
    (
        ["--gtest_output=json:{same}", "--benchmark_out={same}"],
        {},
        "--gtest_output and --benchmark_out name the same file: {same}",
    ),
    (
        ["--benchmark_out={same}"],
        {"GTEST_OUTPUT": "json:{same}"},
        "--gtest_output and --benchmark_out name the same file",
    ),
    (
        ["--cpuprofile={same}", "--benchmark_out={same}"],
        {},
        "--cpuprofile and --benchmark_out name the same file: {same}",
    ),
    (
        ["--mutexprofile={same}", "--memprofile={link}"],
        {},
        "--mutexprofile and --memprofile name the same file",
    ),
    (
        ["--gtest_output=xml:{hardlink}", "--benchmark_out={b}"],
        {},
        "--gtest_output and --benchmark_out name the same file",
    ),
    (
        ["--memprofile={same}"],
        {"TEST_PREMATURE_EXIT_FILE": "{link}"},
        "TEST_PREMATURE_EXIT_FILE and --memprofile name the same file",
    ),
    (["--gtest_repeat=-1"], {}, "--gtest_repeat=-1: want a whole number from 0"),
    (
        ["--gtest_internal_run_death_test=x|1|2|0"],
        {},
        "--gtest_internal_run_death_test=x|1|2|0: GoogleTest's own",
    ),
]


class HostileInput(unittest.TestCase):
    """Every way in is checked, every failed write fails the run, no input hangs."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        self.blocked = os.path.join(self.tmp, "file")  # a file where a folder is wanted
        open(self.blocked, "w").close()
        self.fifo = os.path.join(self.tmp, "fifo")  # no process reads it
        os.mkfifo(self.fifo)
        # Other names of files: a symbolic link to one not made yet, a hard link to "file".
        self.link = os.path.join(self.tmp, "link")
        os.symlink("same.json", self.link)
        self.hardlink = os.path.join(self.tmp, "hardlink")
        os.link(self.blocked, self.hardlink)

    def test_refused_before_anything_runs(self):
        b, fifo = self.blocked, self.fifo
        same = os.path.join(self.tmp, "same.json")
        fill = dict(tmp=self.tmp, b=b, fifo=fifo, same=same, link=self.link, hardlink=self.hardlink)
        cases = [
            (
                [a.format(**fill) for a in args],
                {k: v.format(**fill) for k, v in env.items()},
                line.format(**fill),
            )
            for args, env, line in REFUSALS
        ]
        for args, env, line in cases:
            with self.subTest(args=args, env=env):
                r = run(*args, "--benchmark_filter=ThreeAllocs", env=env, timeout=20)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr[:300])
                self.assertEqual(r.stderr.splitlines(), [r.stderr.splitlines()[0]], "one line")
                self.assertIn(line, r.stderr)
                self.assertEqual(r.stdout, "", "nothing may run")
                # The dry check refuses exactly what the run refuses, with the same line
                # (a FIFO's reader is the one thing only opening it can tell).
                if not any(fifo in a for a in args):
                    dry = run("--dry_run", *args, "--benchmark_filter=ThreeAllocs", env=env)
                    self.assertEqual((dry.returncode, dry.stdout), (2, ""), dry.stderr)
                    self.assertEqual(dry.stderr, r.stderr)
        self.assertEqual(
            sorted(os.listdir(self.tmp)),
            ["fifo", "file", "hardlink", "link"],
            "a refusal changes nothing",
        )

    def test_stdout_or_stderr_and_an_output_naming_one_file_are_refused(self):
        out = os.path.join(self.tmp, "run.json")
        with open(out, "w") as f:
            f.write("yesterday")
        os.symlink(out, self.link + "2")
        cases = [  # (the stream the file takes, the output's flag, the line)
            ("stdout", "--benchmark_out=" + out, "stdout and --benchmark_out"),
            ("stderr", "--benchmark_out=" + self.link + "2", "stderr and --benchmark_out"),
            ("stderr", "--memprofile=" + out, "stderr and --memprofile"),
            ("stdout", "--gtest_output=json:" + out, "stdout and --gtest_output"),
        ]
        for stream, flag, line in cases:
            with self.subTest(stream=stream, flag=flag), open(out, "a") as f:
                other = subprocess.PIPE
                r = subprocess.run(
                    [FIXTURE, "--benchmark_filter=ThreeAllocs", flag],
                    stdout=f if stream == "stdout" else other,
                    stderr=f if stream == "stderr" else other,
                    text=True,
                    timeout=60,
                    env=CLEAN_ENV,
                )
                self.assertEqual(r.returncode, 2)
            with open(out) as f:
                self.assertIn(line + " name the same file", f.read() + (r.stderr or ""))
        with open(out) as f:
            self.assertTrue(f.read().startswith("yesterday"))

    def test_a_record_that_existed_is_intact_or_complete(self):
        record = os.path.join(self.tmp, "f.json")
        report = os.path.join(self.tmp, "g.json")

        def yesterday():
            with open(record, "w") as f:
                f.write("yesterday")

        # Refused where the outputs are opened (the second one a FIFO no process reads).
        yesterday()
        r = run(
            "--benchmark_filter=Three",
            "--benchmark_out=" + record,
            "--gtest_output=json:" + self.fifo,
        )
        self.assertEqual(r.returncode, 2, r.stderr)
        with open(record) as f:
            self.assertEqual(f.read(), "yesterday")
        # A reader that goes away after the first line: the run ends of SIGPIPE, its documents
        # complete.
        yesterday()
        p = subprocess.Popen(
            [
                FIXTURE,
                "--benchmark_filter=.",
                "--benchmark_out=" + record,
                "--gtest_output=json:" + report,
            ],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=CLEAN_ENV,
        )
        p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read().decode()
        self.assertEqual(p.wait(timeout=60), -signal.SIGPIPE, err)
        self.assertIn("FAIL\ttesting/fixture", err)
        with open(record) as f:
            self.assertEqual(json.load(f)["interrupted"], "SIGPIPE")
        with open(report) as f:
            json.load(f)
        # A crash completes them too, naming what crashed and where.
        yesterday()
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=.",
            "--benchmark_out=" + record,
            fixture=CRASH_FIXTURE,
        )
        self.assertEqual(r.returncode, -signal.SIGABRT, r.stderr)
        with open(record) as f:
            crashed = json.load(f)["crashed"]
        self.assertIn("std::logic_error", crashed)
        self.assertIn("while running BenchmarkThrows", crashed)
        if not SANITIZED:
            r = run(
                "--gtest_filter=TestNullDereference",
                "--gtest_output=xml:" + report,
                fixture=CRASH_FIXTURE,
            )
            self.assertEqual(r.returncode, -signal.SIGSEGV, r.stderr)
            root = xml.etree.ElementTree.parse(report).getroot()
            self.assertIn("while running crashfixture.TestNullDereference", root.get("crashed"))
        self.assertEqual(
            sorted(os.listdir(self.tmp)),
            ["f.json", "fifo", "file", "g.json", "hardlink", "link"],
            "no temporary file is left",
        )

    def test_profiles_and_records_under_faults(self):
        # A full disk under the CPU profile is a failed write, not the profiler's abort.
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=Three",
            "--benchmark_min_time=1000x",
            "--cpuprofile=/dev/full",
        )
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("cannot write /dev/full: No space left on device", r.stderr)
        self.assertIn("FAIL\ttesting/fixture", r.stdout)
        # A FIFO no process reads, as a profile, is refused at once rather than waited for.
        r = run("--benchmark_filter=Three", "--mutexprofile=" + self.fifo, timeout=10)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("a FIFO that no process reads", r.stderr)
        # Two runs writing one record at once: whichever finishes last leaves its whole record.
        record = os.path.join(self.tmp, "f.json")
        args = [
            FIXTURE,
            "--gtest_filter=-*",
            "--benchmark_filter=Sizes",
            "--benchmark_out=" + record,
        ]
        both = [subprocess.Popen(args, stdout=subprocess.DEVNULL, env=CLEAN_ENV) for _ in "ab"]
        self.assertEqual([p.wait(timeout=60) for p in both], [0, 0])
        with open(record) as f:
            self.assertEqual(len(json.load(f)["benchmarks"]), 2)

    def test_the_timeout_holds_when_stdout_stalls(self):
        # A reader that never reads: the pipe fills, and the run is still stopped on time.
        p = subprocess.Popen(
            [
                SLOW_FIXTURE or FIXTURE,
                "--gtest_repeat=100000",
                "--gtest_filter=TestPasses",
                "--timeout=1s",
            ],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=CLEAN_ENV,
        )
        try:
            p.wait(timeout=40)
        finally:
            p.kill()
            p.stdout.close()
        with p.stderr:
            self.assertIn(b"timed out after --timeout=1s", p.stderr.read())
        self.assertNotEqual(p.returncode, 0)

    def test_the_premature_exit_file_marks_a_run_that_ends_early(self):
        mark = os.path.join(self.tmp, "premature")
        # Whole while the tests run, gone once they have ended.
        r = run("--gtest_filter=TestPasses", env={"TEST_PREMATURE_EXIT_FILE": mark})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(mark))
        r = run(
            "--gtest_filter=TestThrows",
            env={"TEST_PREMATURE_EXIT_FILE": mark},
            fixture=CRASH_FIXTURE,
        )
        self.assertEqual(r.returncode, -signal.SIGABRT, r.stderr)
        with open(mark) as f:
            self.assertEqual(f.read(), "0")

    def test_cpuprofile_in_the_environment_is_the_flag(self):
        profile = os.path.join(self.tmp, "cpu.prof")
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=Three",
            "--benchmark_min_time=1000x",
            env={"CPUPROFILE": profile},
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreater(os.path.getsize(profile), 0)

    def test_environment_reads_as_its_flag(self):
        r = run(env={"GTEST_FILTER": "TestNope"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("warning: GTEST_FILTER pattern 'TestNope' matches no test", r.stderr)
        r = run(
            "--benchmark_filter=ThreeAllocs",
            env={
                "GTEST_FILTER": "TestPasses",
                "BENCHMARK_MIN_TIME": "5x",
                "BENCHMARK_FORMAT": "json",
                "GTEST_REPEAT": "2",
            },
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([b["iterations"] for b in json.loads(r.stdout)["benchmarks"]], [5])
        self.assertEqual(r.stderr.count("[       OK ] fixture.TestPasses"), 2)
        # The command line wins over the environment.
        r = run("--gtest_filter=TestFails", env={"GTEST_FILTER": "TestPasses"})
        self.assertEqual(re.findall(r"\[ RUN      \] fixture\.(\w+)", r.stdout), ["TestFails"])

    def test_failed_writes_fail_the_run(self):
        full = open("/dev/full", "w")
        self.addCleanup(full.close)
        cases = [  # (flags, run with, the line naming the file and the error)
            (
                ["--gtest_filter=TestPasses"],
                {"stdout": full},
                "cannot write stdout: No space left on device",
            ),
            (
                ["--gtest_filter=-*", "--benchmark_filter=ThreeAllocs", "--benchmark_format=json"],
                {"stdout": full},
                "cannot write stdout: No space left on device",
            ),
            (
                ["--gtest_filter=TestPasses"],
                {"stdout": subprocess.DEVNULL, "close_stdout": True},
                "cannot write stdout: Bad file descriptor",
            ),
            (
                [
                    "--gtest_filter=-*",
                    "--benchmark_filter=ThreeAllocs",
                    "--benchmark_min_time=3x",
                    "--benchmark_out=/dev/full",
                ],
                {},
                "cannot write /dev/full: No space left on device",
            ),
            (
                ["--gtest_filter=TestPasses", "--gtest_output=json:/dev/full"],
                {},
                "cannot write /dev/full: No space left on device",
            ),
        ]
        for args, how, line in cases:
            with self.subTest(args=args):
                kwargs = {}
                if "stdout" in how:
                    kwargs = {"stdout": how["stdout"], "stderr": subprocess.PIPE}
                if how.get("close_stdout"):
                    kwargs = {"stderr": subprocess.PIPE, "preexec_fn": lambda: os.close(1)}
                r = subprocess.run(
                    [FIXTURE, *args],
                    text=True,
                    timeout=60,
                    env=CLEAN_ENV,
                    **(kwargs or {"capture_output": True}),
                )
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(line, r.stderr)
                self.assertIn("FAIL\ttesting/fixture", (r.stdout or "") + r.stderr)

    def test_a_backtracking_pattern_answers_at_once(self):
        r = run("--gtest_filter=-*", "--benchmark_filter=(.*)*X", timeout=10)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("--benchmark_filter=(.*)*X matches no benchmark", r.stderr)
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=^(a|aa)*b$|^Benchmark(Three)+Allocs$",
            "--benchmark_list_tests",
            timeout=10,
        )
        self.assertEqual(r.stdout.split(), ["BenchmarkThreeAllocs"])

    def test_machine_output_is_a_valid_document(self):
        r = run("--gtest_filter=-*", "--benchmark_filter=Nope", "--benchmark_format=json")
        self.assertEqual(json.loads(r.stdout)["benchmarks"], [])
        # Control characters and invalid UTF-8, in the context and in the executable's path.
        exe = os.path.join(self.tmp.encode(), b"fixture\x01\xff")
        os.symlink(os.path.abspath(FIXTURE), exe)
        r = subprocess.run(
            [
                exe,
                "--gtest_filter=-*",
                "--benchmark_filter=size-1$",
                "--benchmark_min_time=1x",
                "--benchmark_format=json",
                b'--benchmark_context=k=v\x02\xfe"q',
            ],
            capture_output=True,
            timeout=60,
            env=CLEAN_ENV,
        )
        context = json.loads(r.stdout)["context"]
        self.assertEqual(context["k"], 'v\x02\ufffd"q')
        self.assertTrue(context["executable"].endswith("fixture\x01\ufffd"))
        # CSV holds the variation as JSON does, a fraction.
        out = os.path.join(self.tmp, "run.json")
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=ThreeAllocs",
            "--benchmark_min_time=20x",
            "--benchmark_repetitions=3",
            "--benchmark_format=csv",
            "--benchmark_out=" + out,
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        [csv_cv] = [line.split(",") for line in r.stdout.splitlines() if "_cv" in line]
        with open(out) as f:
            [json_cv] = [b for b in json.load(f)["benchmarks"] if b["name"].endswith("_cv")]
        self.assertAlmostEqual(
            float(csv_cv[2]), json_cv["real_time"], delta=1e-4 * json_cv["real_time"] + 1e-9
        )
        self.assertAlmostEqual(
            float(csv_cv[3]), json_cv["cpu_time"], delta=1e-4 * json_cv["cpu_time"] + 1e-9
        )


@unittest.skipUnless(SLOW_FIXTURE, "needs the slow fixture")
class Interruption(unittest.TestCase):
    """An interrupted run leaves valid records, says why, and ends of the signal."""

    def interrupt(self, sig, args, after, **kwargs):
        p = subprocess.Popen(
            [SLOW_FIXTURE, *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=CLEAN_ENV,
            **kwargs,
        )
        time.sleep(after)
        p.send_signal(sig)
        out, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, -sig, err)
        name = signal.Signals(sig).name
        self.assertRegex(out + err, r"FAIL\ttesting/slowfixture\t[0-9.]+s\tinterrupted by " + name)
        return out, err

    def test_benchmark_records_are_closed(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.json")
            stdout, err = self.interrupt(
                signal.SIGINT,
                [
                    "--gtest_filter=-*",
                    "--benchmark_filter=.",
                    "--benchmark_min_time=100000x",
                    "--benchmark_format=json",
                    "--benchmark_out=" + out,
                ],
                after=2,
            )
            with open(out) as f:
                record = json.load(f)
        for doc in (record, json.loads(stdout)):
            self.assertEqual(doc["interrupted"], "SIGINT")
            self.assertEqual([b["name"] for b in doc["benchmarks"]], ["BenchmarkQuick"])
        self.assertIn("interrupted by SIGINT while running BenchmarkMillisecond", err)

    def test_csv_gets_a_row_saying_so(self):
        stdout, _ = self.interrupt(
            signal.SIGTERM,
            [
                "--gtest_filter=-*",
                "--benchmark_filter=.",
                "--benchmark_min_time=100000x",
                "--benchmark_format=csv",
            ],
            after=2,
        )
        header, quick, last = list(csv.reader(stdout.splitlines()))
        self.assertEqual(quick[0], "BenchmarkQuick")
        self.assertEqual(len(last), len(header))
        self.assertEqual(last[8:10], ["true", "interrupted by SIGTERM"])

    def test_signals_during_the_timeouts_stop_leave_one_whole_record(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.json")
            p = subprocess.Popen(
                [
                    SLOW_FIXTURE,
                    "--gtest_filter=-*",
                    "--benchmark_filter=.",
                    "--benchmark_min_time=100000x",
                    "--benchmark_out=" + out,
                    "--timeout=1s",
                ],
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                env=CLEAN_ENV,
            )
            time.sleep(1.0)  # the timeout's stop begins: signals while it writes the stacks
            for _ in range(3):
                p.send_signal(signal.SIGINT)
                time.sleep(0.02)
            _, err = p.communicate(timeout=30)
            self.assertNotEqual(p.returncode, 0)
            with open(out) as f:
                self.assertIn(json.load(f)["interrupted"], ("timeout", "SIGINT"), err[-500:])
            self.assertEqual(os.listdir(tmp), ["run.json"])

    def test_sigquit_is_an_interruption(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.json")
            self.interrupt(
                signal.SIGQUIT,
                ["--gtest_filter=-*", "--benchmark_filter=.", "--benchmark_out=" + out],
                after=1.5,
            )
            with open(out) as f:
                self.assertEqual(json.load(f)["interrupted"], "SIGQUIT")

    def test_test_reports_hold_the_tests_that_ended(self):
        for kind in ("json", "xml"):
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "tests." + kind)
                self.interrupt(signal.SIGHUP, ["--gtest_output=%s:%s" % (kind, out)], after=1)
                if kind == "json":
                    with open(out) as f:
                        report = json.load(f)
                    self.assertEqual(report["interrupted"], "SIGHUP")
                    [suite] = report["testsuites"]
                    self.assertEqual([t["name"] for t in suite["testsuite"]], ["TestPasses"])
                else:
                    root = xml.etree.ElementTree.parse(out).getroot()
                    self.assertEqual(root.get("interrupted"), "SIGHUP")
                    self.assertEqual([t.get("name") for t in root.iter("testcase")], ["TestPasses"])


@unittest.skipUnless(SLOW_FIXTURE, "needs the slow fixture")
class Diagnostics(unittest.TestCase):
    def test_a_hang_is_stopped_by_the_timeout_with_every_stack(self):
        r = run("--timeout=1s", fixture=SLOW_FIXTURE, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr[-500:])
        self.assertIn(
            "timed out after --timeout=1s while running slowfixture.TestWaitsForItsWorker", r.stderr
        )
        self.assertGreaterEqual(len(re.findall(r"^thread \d+ \(.*\):$", r.stderr, re.M)), 2)
        # The test's own thread waits in the test, its worker in the function it runs.
        self.assertRegex(
            r.stderr, r"TestWaitsForItsWorker(\(\))?\n +\S*testing/runner_slow_fixture.cpp:\d+"
        )
        self.assertRegex(r.stderr, r"WaitForever")
        self.assertRegex(
            r.stdout, r"FAIL\ttesting/slowfixture\t[0-9.]+s\ttimed out after --timeout=1s"
        )

    def test_cpu_counts_run_each_benchmark_once_per_count(self):
        r = run(
            "--gtest_filter=-*",
            "--benchmark_filter=ThreeAllocs|Sizes",
            "--benchmark_min_time=3x",
            "--cpu=1,2,1",
            "--benchmark_format=json",
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        names = [b["name"] for b in json.loads(r.stdout)["benchmarks"]]
        self.assertEqual(
            names,
            [
                n + c
                for n in ("BenchmarkThreeAllocs", "BenchmarkSizes/size-1", "BenchmarkSizes/size-10")
                for c in ("-1", "-2", "-1")
            ],
        )

    def test_diagnostic_flags_are_checked(self):
        with tempfile.TemporaryDirectory() as tmp:
            blocked = os.path.join(tmp, "file")
            open(blocked, "w").close()
            for arg in (
                "--timeout=abc",
                "--timeout=5x",
                "--timeout=-1s",
                "--timeout=999h",
                "--cpu=0",
                "--cpu=1,,2",
                "--cpu=99999",
                "--cpu=",
                "--cpuprofile=" + blocked + "/p",
                "--memprofile=" + blocked + "/p",
                "--mutexprofile=",
                "--memprofilerate=0",
            ):
                with self.subTest(arg=arg):
                    r = run(arg, "--benchmark_filter=ThreeAllocs")
                    self.assertEqual(r.returncode, 2, r.stderr)
                    [line] = r.stderr.splitlines()
                    self.assertIn("invalid flag value " + arg, line)
                    self.assertEqual(r.stdout, "")
            self.assertEqual(os.listdir(tmp), ["file"])
        # Variables of the same names are no flags.
        r = run("--gtest_filter=TestPasses", env={"CPU": "0", "TIMEOUT": "x"})
        self.assertEqual(r.returncode, 0, r.stderr)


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
        self.assertRegex(
            r.stderr, r"DereferenceNull(\(\))?\n +\S*testing/runner_crash_fixture.cpp:\d+"
        )
        self.assertIn("FAIL\ttesting/crashfixture", r.stdout)

    def test_an_uncaught_exception_is_reported(self):
        for args, running in (
            (["--gtest_filter=TestThrows"], "crashfixture.TestThrows"),
            (["--gtest_filter=-*", "--benchmark_filter=."], "BenchmarkThrows"),
        ):
            with self.subTest(args=args):
                r = self.crash(*args)
                self.assertIn(
                    "uncaught exception of type std::logic_error: " "the fixture's own failure",
                    r.stderr,
                )
                self.assertIn("*** while running " + running, r.stderr)
                self.assertRegex(
                    r.stderr, r"ThrowLogicError(\(\))?\n +\S*testing/runner_crash_fixture.cpp:\d+"
                )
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
