#!/usr/bin/python3
"""Tests of benchcmp and benchplot on Google Benchmark result files made here."""

import importlib.machinery
import importlib.util
import itertools
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
TOOLS = os.path.dirname(os.path.abspath(__file__))
BENCHCMP = os.path.join(TOOLS, "benchcmp")
BENCHPLOT = os.path.join(TOOLS, "benchplot")


def _load_benchcmp():
    loader = importlib.machinery.SourceFileLoader("benchcmp", BENCHCMP)
    loaderSpec = importlib.util.spec_from_loader("benchcmp", loader)
    module = importlib.util.module_from_spec(loaderSpec)
    loader.exec_module(module)
    return module


def result_file(runs, iterations=1000, aggregates=True):
    """A result document as Google Benchmark 1.7 writes it with --benchmark_repetitions.

    runs: benchmark name -> list of (ns, B/op, allocs/op), one per repetition.
    """
    entries = []
    for family, (name, reps) in enumerate(runs.items()):
        full = f"{name}/iterations:{iterations}"
        common = {"family_index": family, "per_family_instance_index": 0, "run_name": full,
                  "repetitions": len(reps), "threads": 1}
        for i, (ns, b, allocs) in enumerate(reps):
            entries.append({"name": full, **common, "run_type": "iteration",
                            "repetition_index": i, "iterations": iterations,
                            "real_time": ns, "cpu_time": ns * 0.98, "time_unit": "ns",
                            "B/op": b, "allocs/op": allocs})
        if aggregates and len(reps) > 1:
            for aggregate in ("mean", "median", "stddev", "cv"):
                column = list(zip(*reps))
                value = [sorted(c)[len(c) // 2] for c in column]  # stands in for each
                entries.append({"name": f"{full}_{aggregate}", **common, "run_type": "aggregate",
                                "aggregate_name": aggregate,
                                "aggregate_unit": "percentage" if aggregate == "cv" else "time",
                                "iterations": len(reps), "real_time": value[0],
                                "cpu_time": value[0], "time_unit": "ns",
                                "B/op": value[1], "allocs/op": value[2]})
    return {"context": {"date": "2024-05-01T10:00:00+00:00", "host_name": "test",
                        "executable": "build/default/engine/chain/chain_test", "num_cpus": 4,
                        "mhz_per_cpu": 2000, "cpu_scaling_enabled": False, "caches": [],
                        "load_avg": [0.1, 0.1, 0.1], "library_build_type": "release"},
            "benchmarks": entries}


def noisy(ns, b, allocs, n=5, seed=1):
    """n repetitions around ns with a few per cent of noise; the counters do not vary."""
    rng = random.Random(seed)
    return [(ns * rng.uniform(0.97, 1.03), b, allocs) for _ in range(n)]


class ToolCase(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb" if isinstance(content, bytes) else "w") as f:
            f.write(content if isinstance(content, (str, bytes)) else json.dumps(content))
        return path

    def run_tool(self, *args):
        # The tools run as a person runs them: as executables, through their #! line.
        return subprocess.run(args, capture_output=True, text=True, cwd=self.dir, timeout=120)

    def assert_one_line_error(self, proc, status, *words):
        self.assertEqual(proc.returncode, status, proc.stderr)
        self.assertEqual(proc.stdout, "")
        self.assertNotIn("Traceback", proc.stderr)
        lines = proc.stderr.splitlines()
        self.assertEqual(len(lines), 1, proc.stderr)
        for word in words:
            self.assertIn(word, lines[0])


class MannWhitneyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cmp = _load_benchcmp()

    def test_exact_p_of_separated_samples(self):
        # All 5 old below all 5 new: 2 of the C(10,5) = 252 orderings are as extreme.
        p = self.cmp.mann_whitney_p
        self.assertAlmostEqual(p([1, 2, 3, 4, 5], [6, 7, 8, 9, 10]), 2 / 252, places=12)
        self.assertAlmostEqual(p([6, 7, 8, 9, 10], [1, 2, 3, 4, 5]), 2 / 252, places=12)
        self.assertAlmostEqual(p([1, 2, 3], [4, 5, 6, 7, 8, 9]), 2 / 84, places=12)
        self.assertEqual(p([3, 3, 3, 3, 3], [3, 3, 3, 3, 3]), 1.0)
        self.assertEqual(p([1], [2]), 1.0)

    def test_exact_p_with_ties_matches_enumeration(self):
        # Against a direct count over every way to split the pooled midranks in two.
        rng = random.Random(7)
        for _ in range(60):
            x = [rng.randint(0, 4) for _ in range(rng.randint(1, 8))]
            y = [rng.randint(0, 5) for _ in range(rng.randint(1, 8))]
            pooled = x + y
            ranks = [sum(v < w for v in pooled) + (sum(v == w for v in pooled) + 1) / 2
                     for w in pooled]
            n, centre = len(pooled), len(x) * (len(pooled) + 1) / 2
            observed = abs(sum(ranks[:len(x)]) - centre)
            splits = list(itertools.combinations(ranks, len(x)))
            expected = sum(abs(sum(s) - centre) >= observed - 1e-9 for s in splits) / len(splits)
            self.assertAlmostEqual(self.cmp.mann_whitney_p(x, y), expected, places=12,
                                   msg=f"x={x} y={y} n={n}")

    def test_normal_approximation_with_ties(self):
        # 24 + 26 repetitions, beyond the exact range; the reference values are those of the
        # usual asymptotic test with tie and continuity corrections.
        x = [i // 3 for i in range(24)]
        y = [i // 3 + 2 for i in range(26)]
        self.assertAlmostEqual(self.cmp.mann_whitney_p(x, y), 0.003511538316384683, places=9)
        x = [1.0] * 25 + [2.0] * 5
        y = [1.0] * 10 + [2.0] * 20
        self.assertAlmostEqual(self.cmp.mann_whitney_p(x, y), 0.00010174342891717788, places=9)
        self.assertEqual(self.cmp.mann_whitney_p([5] * 30, [5] * 30), 1.0)


class BenchcmpTest(ToolCase):
    def compare(self, old, new):
        self.write("old.json", old)
        self.write("new.json", new)
        proc = self.run_tool(BENCHCMP, "old.json", "new.json")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        return proc.stdout

    @staticmethod
    def row(report, table, name):
        """The line of one benchmark in one table of the report."""
        lines = report.splitlines()
        start = next(i for i, line in enumerate(lines) if line.split()[:1] == [table])
        for line in itertools.takewhile(str.strip, lines[start + 1:]):
            if line.split()[0] == name:
                return line
        raise AssertionError(f"no row {name} in table {table}:\n{report}")

    def test_clear_slowdown_is_significant(self):
        old = {"BenchmarkAddBlockBatch100": noisy(40_000, 12_000, 300, seed=1),
               "BenchmarkGetBlock": noisy(3.0, 0, 0, seed=2)}
        new = {"BenchmarkAddBlockBatch100": noisy(80_000, 24_000, 300, seed=3),
               "BenchmarkGetBlock": noisy(3.0, 0, 0, seed=4)}
        report = self.compare(result_file(old), result_file(new))
        slow = self.row(report, "time/op", "BenchmarkAddBlockBatch100")
        self.assertNotIn("~", slow)
        self.assertIn("p=0.008 n=5+5", slow)
        delta = float(slow.split()[3].rstrip("%"))
        self.assertGreater(delta, 80)
        self.assertLess(delta, 120)
        bytes_row = self.row(report, "B/op", "BenchmarkAddBlockBatch100")
        self.assertIn("+100.00%", bytes_row)
        self.assertNotIn("~", bytes_row)
        self.assertIn("~", self.row(report, "allocs/op", "BenchmarkAddBlockBatch100"))
        # One of two benchmarks doubled: the geometric mean of the ratios is about sqrt(2).
        geomean = float(self.row(report, "time/op", "geomean").split()[3].rstrip("%"))
        self.assertGreater(geomean, 35)
        self.assertLess(geomean, 48)
        self.assertNotIn("only in", report)

    def test_identical_samples_are_not_significant(self):
        runs = {"BenchmarkChainReorgDeep": noisy(9_000, 4_096, 51),
                "BenchmarkBlockAdditionTable/size-1000": noisy(400_000, 90_000, 2_000, seed=5)}
        report = self.compare(result_file(runs), result_file(runs))
        for table in ("time/op", "B/op", "allocs/op"):
            for name in runs:
                line = self.row(report, table, name)
                self.assertIn("~ (p=1.000 n=5+5)", line)
                self.assertIn("0.00%", line)
        self.assertIn("0.00%", self.row(report, "time/op", "geomean"))

    def test_benchmarks_on_one_side_are_listed(self):
        old = {"BenchmarkChainReorgShallow": noisy(900, 100, 4),
               "BenchmarkHealthCheck": noisy(2.0, 0, 0)}
        new = {"BenchmarkHealthCheck": noisy(2.0, 0, 0),
               "BenchmarkBootstrapping": noisy(0.3, 0, 0)}
        report = self.compare(result_file(old), result_file(new))
        self.assertIn("only in old.json:\n  BenchmarkChainReorgShallow\n", report)
        self.assertIn("only in new.json:\n  BenchmarkBootstrapping\n", report)
        self.row(report, "time/op", "BenchmarkHealthCheck")
        with self.assertRaises(AssertionError):
            self.row(report, "time/op", "BenchmarkChainReorgShallow")

    def test_runs_at_different_iteration_counts_are_matched_and_flagged(self):
        runs = {"BenchmarkChainReorgVeryDeep": noisy(1e6, 5e5, 1000)}
        report = self.compare(result_file(runs, iterations=1000),
                              result_file(runs, iterations=2000))
        self.row(report, "time/op", "BenchmarkChainReorgVeryDeep")
        self.assertIn("different iteration counts", report)
        self.assertIn("BenchmarkChainReorgVeryDeep: 1000 iterations in old.json, "
                      "2000 iterations in new.json", report)
        self.assertNotIn("different iteration counts", self.compare(result_file(runs),
                                                                    result_file(runs)))

    def test_failed_benchmark_and_too_few_repetitions_are_reported(self):
        old = result_file({"BenchmarkMixedOperations": noisy(5e5, 1e5, 3000, n=3),
                           "BenchmarkEngineStartStop": noisy(2e4, 9e3, 80, n=3)})
        new = result_file({"BenchmarkMixedOperations": noisy(1e6, 1e5, 3000, n=3),
                           "BenchmarkEngineStartStop": noisy(2e4, 9e3, 80, n=3)})
        for entry in new["benchmarks"]:
            if entry["run_name"].startswith("BenchmarkEngineStartStop"):
                entry.update(error_occurred=True, error_message="engine did not start")
        report = self.compare(old, new)
        self.assertIn("not compared:\n  BenchmarkEngineStartStop: failed in new.json "
                      "(engine did not start)", report)
        # Three against three can never fall below p = 0.1.
        self.assertIn("~ (p=0.100 n=3+3)", self.row(report, "time/op", "BenchmarkMixedOperations"))
        self.assertIn("note: with n=3+3 repetitions no change can reach p < 0.05", report)

    def test_bad_files_give_one_line_error_and_status(self):
        good = result_file({"BenchmarkGetBlock": noisy(3.0, 0, 0)})
        entry = good["benchmarks"][0]
        once = result_file({"BenchmarkGetBlock": noisy(3.0, 0, 0, n=1)})
        aggregates_only = dict(good, benchmarks=[e for e in good["benchmarks"]
                                                 if e["run_type"] == "aggregate"])
        cases = [
            ("missing", None, "cannot read"),
            ("empty", "", "empty file"),
            ("blank", " \n\t\n", "empty file"),
            ("truncated", json.dumps(good)[:200], "not JSON"),
            ("binary", b"\x89PNG\r\n\x1a\n\x00\xff\xfe", "not JSON"),
            ("nested", "[" * 100000 + "]" * 100000, "not JSON"),
            ("array", "[1, 2, 3]", "no \"benchmarks\" list"),
            ("console output", "BenchmarkGetBlock  3.0 ns  3.0 ns  1000", "not JSON"),
            ("no benchmarks list", {"context": {}}, "no \"benchmarks\" list"),
            ("no results", {"context": {}, "benchmarks": []}, "holds no benchmark results"),
            ("entry not object", {"benchmarks": [42]}, "entry 1: not a JSON object"),
            ("entry without name", {"benchmarks": [{"real_time": 1}]}, "has no \"name\""),
            ("text time", dict(good, benchmarks=[dict(entry, real_time="fast")]),
             "\"real_time\" is \"fast\""),
            ("NaN time", json.dumps(dict(good, benchmarks=[dict(entry, real_time=float("nan"))])),
             "not a finite number"),
            ("bad unit", dict(good, benchmarks=[dict(entry, time_unit="ps")]), "\"time_unit\""),
            ("bad counter", dict(good, benchmarks=[dict(entry, **{"B/op": True})]), "\"B/op\""),
            ("bad run type", dict(good, benchmarks=[dict(entry, run_type="warmup")]),
             "\"run_type\""),
            ("single runs", once, "no repetitions to test"),
            ("aggregates only", aggregates_only, "only aggregates"),
        ]
        good_path = self.write("good.json", good)
        for label, content, words in cases:
            with self.subTest(label):
                bad = os.path.join(self.dir, "bad.json")
                if content is not None:
                    self.write("bad.json", content)
                for args in ((bad, good_path), (good_path, bad)):
                    self.assert_one_line_error(self.run_tool(BENCHCMP, *args), 1,
                                               f"benchcmp: {bad}: ", words)
                if os.path.exists(bad):
                    os.remove(bad)
        for args in ((), (good_path,), (good_path, good_path, good_path)):
            with self.subTest(args=args):
                self.assert_one_line_error(self.run_tool(BENCHCMP, *args), 2, "usage:")


class BenchplotTest(ToolCase):
    def small_results(self):
        sizes = {f"BenchmarkBlockAdditionTable/size-{n}": [(30.0 * n, 200.0 * n, 2.0 * n)]
                 for n in (1, 10, 100, 1000, 10000)}
        # One repetition that allocated nothing: its bar cannot reach zero on a log axis.
        batches = {f"BenchmarkAddBlockBatch{n}": noisy(30.0 * n, 200.0 * n, 2.0 * n, n=3)
                   + [(30.0 * n, 0.0, 0.0)] for n in (100, 1000, 10000)}
        votes = {f"BenchmarkProcessVoteBatch{n}": [(500.0 * n, 0.0, 0.0)] for n in (100, 1000)}
        reorg = {name: [(40.0 * d * d, 64.0 * d, d)] for name, d in
                 (("BenchmarkChainReorgShallow", 5), ("BenchmarkChainReorgDeep", 50),
                  ("BenchmarkChainReorgVeryDeep", 500))}
        return self.write("results.json", result_file({**sizes, **batches, **votes, **reorg}))

    def test_renders_png_and_svg(self):
        results = self.small_results()
        for name, magic in (("costs.png", b"\x89PNG\r\n\x1a\n"), ("costs.svg", b"<?xml")):
            with self.subTest(name):
                proc = self.run_tool(BENCHPLOT, results, name)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                with open(os.path.join(self.dir, name), "rb") as f:
                    picture = f.read()
                self.assertTrue(picture.startswith(magic))
                self.assertGreater(len(picture), 10_000)
        with open(os.path.join(self.dir, "costs.svg")) as f:
            svg = f.read()
        # Text in an SVG is kept as a comment beside its glyphs. The vote batches allocate
        # nothing, which a log axis cannot show: said, not hidden.
        for text in ("<svg", "<!-- BenchmarkChainReorg{Shallow,Deep,VeryDeep} -->",
                     "<!-- zero, not drawn: BenchmarkProcessVoteBatchN at 100, 1000 -->"):
            self.assertTrue(text in svg, f"{text} not in the SVG")

    def test_bad_input_gives_one_line_error_and_no_picture(self):
        results = self.small_results()
        unrelated = self.write("other.json", result_file({"BenchmarkGetBlock": noisy(3.0, 0, 0)}))
        cases = [
            ((os.path.join(self.dir, "missing.json"), "out.png"), 1, "cannot read"),
            ((self.write("empty.json", ""), "out.png"), 1, "empty file"),
            ((self.write("broken.json", "{\"benchmarks\": [}"), "out.svg"), 1, "not JSON"),
            ((unrelated, "out.png"), 1, "no results for the plotted benchmarks"),
            ((results, "out.pdf"), 2, "must end in .svg or .png"),
            ((results, os.path.join(self.dir, "no", "such", "dir.png")), 1, "cannot write"),
            ((results,), 2, "usage:"),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                self.assert_one_line_error(self.run_tool(BENCHPLOT, *args), status,
                                           "benchplot: ", words)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["broken.json", "empty.json", "other.json", "results.json"])


if __name__ == "__main__":
    unittest.main()
