#!/usr/bin/python3
"""Tests of the measuring tools (benchab, benchcmp, benchplot, floors) on records made here."""

import importlib.machinery
import itertools
import json
import os
import math
import random
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest
import warnings

sys.dont_write_bytecode = True
TOOLS = os.path.dirname(os.path.abspath(__file__))
BENCHCMP = os.path.join(TOOLS, "benchcmp")
BENCHPLOT = os.path.join(TOOLS, "benchplot")
BENCHAB = os.path.join(TOOLS, "benchab")
FLOORS = os.path.join(TOOLS, "floors")
ALLOCPIN = os.path.join(TOOLS, "allocpin")
sys.path.insert(0, TOOLS)
import records  # noqa: E402

# A build folder with chain_floors, whose description of the table the plot and the floors read.
BUILD = os.environ.get("FLOORS_BUILD")
needs_build = unittest.skipUnless(BUILD, "needs FLOORS_BUILD, a build folder")


def table_description():
    return records.describe(BUILD)


def addition_sizes():
    """The sizes of the table's one benchmark made of sub-benchmarks, as the build lists them."""
    return [b["counts"]["size"] for b in table_description()["benchmarks"] if "size" in b["counts"]]


def _load_benchcmp():
    # benchcmp is a script without a .py suffix: load its source as a module of its own.
    module = types.ModuleType("benchcmp")
    module.__file__ = BENCHCMP
    importlib.machinery.SourceFileLoader("benchcmp", BENCHCMP).exec_module(module)
    return module


def result_file(runs, iterations=1000, aggregates=True, session=None, load=0.1, bare=False):
    """A result document as Google Benchmark 1.7 writes it with --benchmark_repetitions.

    runs: benchmark name -> list of (ns, B/op, allocs/op), one per repetition. With a
    session, it is a record of benchab's instead: repetition i is round i + 1 and there are
    no aggregates. bare: names without the "/iterations:N" that older runners appended.
    """
    entries = []
    if session:
        aggregates = False
    for family, (name, reps) in enumerate(runs.items()):
        full = name if bare else f"{name}/iterations:{iterations}"
        common = {
            "family_index": family,
            "per_family_instance_index": 0,
            "run_name": full,
            "repetitions": len(reps),
            "threads": 1,
        }
        for i, (ns, b, allocs) in enumerate(reps):
            entries.append(
                {
                    "name": full,
                    **common,
                    "run_type": "iteration",
                    "repetition_index": i,
                    "iterations": iterations,
                    "real_time": ns,
                    "cpu_time": ns * 0.98,
                    "time_unit": "ns",
                    "B/op": b,
                    "allocs/op": allocs,
                    **({"round": i + 1} if session else {}),
                }
            )
        if aggregates and len(reps) > 1:
            for aggregate in ("mean", "median", "stddev", "cv"):
                column = list(zip(*reps))
                value = [sorted(c)[len(c) // 2] for c in column]  # stands in for each
                entries.append(
                    {
                        "name": f"{full}_{aggregate}",
                        **common,
                        "run_type": "aggregate",
                        "aggregate_name": aggregate,
                        "aggregate_unit": "percentage" if aggregate == "cv" else "time",
                        "iterations": len(reps),
                        "real_time": value[0],
                        "cpu_time": value[0],
                        "time_unit": "ns",
                        "B/op": value[1],
                        "allocs/op": value[2],
                    }
                )
    context = {
        "date": "2024-05-01T10:00:00+00:00",
        "host_name": "test",
        "executable": "build/default/engine/chain/chain_test",
        "num_cpus": 4,
        "mhz_per_cpu": 2000,
        "cpu_scaling_enabled": False,
        "caches": [],
        "load_avg": [load, 0.1, 0.1],
        "library_build_type": "release",
    }
    if session:
        rounds = max(len(reps) for reps in runs.values())
        context["benchab"] = {
            "session": session,
            "rounds": rounds,
            "iterations": iterations,
            "load_avg": [[load, 0.1, 0.1]] * rounds,
        }
    return {"context": context, "benchmarks": entries}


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
            ranks = [
                sum(v < w for v in pooled) + (sum(v == w for v in pooled) + 1) / 2 for w in pooled
            ]
            n, centre = len(pooled), len(x) * (len(pooled) + 1) / 2
            observed = abs(sum(ranks[: len(x)]) - centre)
            splits = list(itertools.combinations(ranks, len(x)))
            expected = sum(abs(sum(s) - centre) >= observed - 1e-9 for s in splits) / len(splits)
            self.assertAlmostEqual(
                self.cmp.mann_whitney_p(x, y), expected, places=12, msg=f"x={x} y={y} n={n}"
            )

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


def bad_records():
    """A good record, and (label, content, what the error says) of records a tool must refuse."""
    good = result_file({"BenchmarkGetBlock": noisy(3.0, 0, 0)})
    entry = good["benchmarks"][0]
    once = result_file({"BenchmarkGetBlock": noisy(3.0, 0, 0, n=1)})
    aggregates_only = dict(
        good, benchmarks=[e for e in good["benchmarks"] if e["run_type"] == "aggregate"]
    )
    cases = [
        ("missing", None, "cannot read"),
        ("empty", "", "empty file"),
        ("blank", " \n\t\n", "empty file"),
        ("truncated", json.dumps(good)[:200], "not JSON"),
        ("binary", b"\x89PNG\r\n\x1a\n\x00\xff\xfe", "not JSON"),
        ("nested", "[" * 100000 + "]" * 100000, "not JSON"),
        ("array", "[1, 2, 3]", 'no "benchmarks" list'),
        ("console output", "BenchmarkGetBlock  3.0 ns  3.0 ns  1000", "not JSON"),
        ("no benchmarks list", {"context": {}}, 'no "benchmarks" list'),
        ("no results", {"context": {}, "benchmarks": []}, "holds no benchmark results"),
        ("entry not object", {"benchmarks": [42]}, "entry 1: not a JSON object"),
        ("entry without name", {"benchmarks": [{"real_time": 1}]}, 'has no "name"'),
        (
            "text time",
            dict(good, benchmarks=[dict(entry, real_time="fast")]),
            '"real_time" is "fast"',
        ),
        (
            "NaN time",
            json.dumps(dict(good, benchmarks=[dict(entry, real_time=float("nan"))])),
            "not a finite number",
        ),
        ("bad unit", dict(good, benchmarks=[dict(entry, time_unit="ps")]), '"time_unit"'),
        ("bad counter", dict(good, benchmarks=[dict(entry, **{"B/op": True})]), '"B/op"'),
        ("bad run type", dict(good, benchmarks=[dict(entry, run_type="warmup")]), '"run_type"'),
        ("bad round", dict(good, benchmarks=[dict(entry, round=1.5)]), '"round" is 1.5'),
        # Figures no run can report: refused as the record they are, not compared.
        (
            "negative time",
            dict(good, benchmarks=[dict(entry, real_time=-3.0)]),
            '"real_time" is -3, not 0 or between 1e-09 and 1e+15',
        ),
        (
            "huge time",
            dict(good, benchmarks=[dict(entry, real_time=1e300)]),
            '"real_time" is 1e+300',
        ),
        (
            "huge time in its unit",
            dict(good, benchmarks=[dict(entry, real_time=2e6, time_unit="s")]),
            '"real_time" is 2e+15',
        ),
        (
            "denormal time",
            dict(good, benchmarks=[dict(entry, real_time=5e-324)]),
            '"real_time" is 4.94066e-324',
        ),
        (
            "negative counter",
            dict(good, benchmarks=[dict(entry, **{"allocs/op": -1})]),
            '"allocs/op" is -1',
        ),
        (
            "no iterations",
            dict(good, benchmarks=[dict(entry, iterations=0)]),
            '"iterations" is 0, not a whole number above 0',
        ),
        ("single runs", once, "no repetitions to test"),
        ("aggregates only", aggregates_only, "only aggregates"),
    ]
    return good, cases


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
        for line in itertools.takewhile(str.strip, lines[start + 1 :]):
            if line.split()[0] == name:
                return line
        raise AssertionError(f"no row {name} in table {table}:\n{report}")

    @staticmethod
    def delta(line):
        """The change in per cent that a row reports (the spreads are ±x%)."""
        return float(next(c for c in line.split() if c.endswith("%") and c[0] in "+-0").rstrip("%"))

    def test_clear_slowdown_is_significant(self):
        old = {
            "BenchmarkAddBlockBatch100": noisy(40_000, 12_000, 300, seed=1),
            "BenchmarkGetBlock": noisy(3.0, 0, 0, seed=2),
        }
        new = {
            "BenchmarkAddBlockBatch100": noisy(80_000, 24_000, 300, seed=3),
            "BenchmarkGetBlock": noisy(3.0, 0, 0, seed=4),
        }
        report = self.compare(result_file(old), result_file(new))
        slow = self.row(report, "time/op", "BenchmarkAddBlockBatch100")
        self.assertNotIn("~", slow)
        self.assertIn("p=0.008 n=5+5", slow)
        delta = self.delta(slow)
        self.assertGreater(delta, 80)
        self.assertLess(delta, 120)
        bytes_row = self.row(report, "B/op", "BenchmarkAddBlockBatch100")
        self.assertIn("+100.00%", bytes_row)
        self.assertNotIn("~", bytes_row)
        self.assertIn("~", self.row(report, "allocs/op", "BenchmarkAddBlockBatch100"))
        # One of two benchmarks doubled: the geometric mean covers the significant one only.
        geomean = self.row(report, "time/op", "geomean")
        self.assertIn("geomean of 1 significant", geomean)
        self.assertAlmostEqual(self.delta(geomean), delta, places=6)
        self.assertNotIn("only in", report)

    def test_identical_samples_are_not_significant(self):
        runs = {
            "BenchmarkChainReorgDeep": noisy(9_000, 4_096, 51),
            "BenchmarkBlockAdditionTable/size-1000": noisy(400_000, 90_000, 2_000, seed=5),
        }
        report = self.compare(result_file(runs), result_file(runs))
        for table in ("time/op", "B/op", "allocs/op"):
            for name in runs:
                line = self.row(report, table, name)
                self.assertIn("~ (p=1.000 n=5+5 adj=1.000)", line)
                self.assertIn("0.00%", line)
        self.assertIn("(no significant change)", self.row(report, "time/op", "geomean"))

    def test_benchmarks_on_one_side_are_listed(self):
        old = {
            "BenchmarkChainReorgShallow": noisy(900, 100, 4),
            "BenchmarkHealthCheck": noisy(2.0, 0, 0),
        }
        new = {"BenchmarkHealthCheck": noisy(2.0, 0, 0), "BenchmarkBootstrapping": noisy(0.3, 0, 0)}
        report = self.compare(result_file(old), result_file(new))
        self.assertIn("only in old.json:\n  BenchmarkChainReorgShallow\n", report)
        self.assertIn("only in new.json:\n  BenchmarkBootstrapping\n", report)
        self.row(report, "time/op", "BenchmarkHealthCheck")
        with self.assertRaises(AssertionError):
            self.row(report, "time/op", "BenchmarkChainReorgShallow")

    def test_runs_at_different_iteration_counts_are_matched_and_flagged(self):
        runs = {"BenchmarkChainReorgVeryDeep": noisy(1e6, 5e5, 1000)}
        report = self.compare(
            result_file(runs, iterations=1000), result_file(runs, iterations=2000)
        )
        self.row(report, "time/op", "BenchmarkChainReorgVeryDeep")
        self.assertIn("different iteration counts", report)
        self.assertIn(
            "BenchmarkChainReorgVeryDeep: 1000 iterations in old.json, "
            "2000 iterations in new.json",
            report,
        )
        self.assertNotIn(
            "different iteration counts", self.compare(result_file(runs), result_file(runs))
        )

    def test_failed_benchmark_and_too_few_repetitions_are_reported(self):
        old = result_file(
            {
                "BenchmarkMixedOperations": noisy(5e5, 1e5, 3000, n=3),
                "BenchmarkEngineStartStop": noisy(2e4, 9e3, 80, n=3),
            }
        )
        new = result_file(
            {
                "BenchmarkMixedOperations": noisy(1e6, 1e5, 3000, n=3),
                "BenchmarkEngineStartStop": noisy(2e4, 9e3, 80, n=3),
            }
        )
        for entry in new["benchmarks"]:
            if entry["run_name"].startswith("BenchmarkEngineStartStop"):
                entry.update(error_occurred=True, error_message="engine did not start")
        report = self.compare(old, new)
        self.assertIn(
            "not compared:\n  BenchmarkEngineStartStop: failed in new.json "
            "(engine did not start)",
            report,
        )
        # Three against three can never fall below p = 0.1.
        self.assertIn(
            "~ (p=0.100 n=3+3 adj=0.100)", self.row(report, "time/op", "BenchmarkMixedOperations")
        )
        self.assertIn("note: with n=3+3 no change can reach adj < 0.05 over 1 rows", report)

    def test_bad_files_give_one_line_error_and_status(self):
        good, cases = bad_records()
        good_path = self.write("good.json", good)
        for label, content, words in cases:
            with self.subTest(label):
                bad = os.path.join(self.dir, "bad.json")
                if content is not None:
                    self.write("bad.json", content)
                for args in ((bad, good_path), (good_path, bad)):
                    self.assert_one_line_error(
                        self.run_tool(BENCHCMP, *args), 1, f"benchcmp: {bad}: ", words
                    )
                if os.path.exists(bad):
                    os.remove(bad)
        for args in ((), (good_path,), (good_path, good_path, good_path)):
            with self.subTest(args=args):
                self.assert_one_line_error(self.run_tool(BENCHCMP, *args), 2, "usage:")

    def test_records_that_share_no_benchmark_are_refused(self):
        old = self.write("old.json", result_file({"BenchmarkGetBlock": noisy(3.0, 0, 0)}))
        new = self.write("new.json", result_file({"BenchmarkHealthCheck": noisy(5.0, 0, 0)}))
        self.assert_one_line_error(
            self.run_tool(BENCHCMP, old, new), 1, f"benchcmp: {old} and {new} share no benchmark"
        )


def drifting(n, factor=1.0, seed=1, drift=0.3, noise=0.01):
    """n rounds of one benchmark on a machine whose speed drifts by up to ±drift from round
    to round: the same drift for both sides of a round, with a little noise of each run's
    own. The counters do not change."""
    rng = random.Random(seed)
    speeds = [1 + rng.uniform(-drift, drift) for _ in range(n)]
    noise_rng = random.Random(seed * 7919 + int(factor * 1000))
    return [(1e4 * factor * s * (1 + noise_rng.uniform(-noise, noise)), 640, 8) for s in speeds]


class StatisticsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cmp = _load_benchcmp()

    def test_exact_rank_sum_matches_scipy_without_ties(self):
        # SciPy's exact U distribution holds without ties; ours must agree with it there.
        from scipy.stats import mannwhitneyu

        rng = random.Random(11)
        for _ in range(40):
            n1, n2 = rng.randint(1, 12), rng.randint(1, 12)
            pooled = rng.sample(range(1000), n1 + n2)
            x, y = pooled[:n1], pooled[n1:]
            expected = mannwhitneyu(x, y, method="exact").pvalue
            self.assertAlmostEqual(
                self.cmp.mann_whitney_p(x, y), expected, places=12, msg=f"x={x} y={y}"
            )

    def test_signed_rank_matches_enumeration_of_signs(self):
        # Against a direct count over every way to flip the signs of the log ratios.
        rng = random.Random(3)
        for n in (1, 2, 5, 8, 12):
            for _ in range(5):
                pairs = [
                    (a, a * rng.uniform(0.8, 1.3)) for a in (rng.uniform(1, 100) for _ in range(n))
                ]
                d = [math.log(b / a) for a, b in pairs]
                ranks = {x: i + 1 for i, x in enumerate(sorted(d, key=abs))}
                plus = sum(ranks[x] for x in d if x > 0)
                centre = n * (n + 1) / 4
                flips = itertools.product((0, 1), repeat=n)
                sums = [sum(i + 1 for i, f in enumerate(signs) if f) for signs in flips]
                expected = min(
                    1.0, sum(abs(t - centre) >= abs(plus - centre) - 1e-9 for t in sums) / 2**n
                )
                self.assertAlmostEqual(
                    self.cmp.signed_rank_p(pairs), expected, places=12, msg=f"pairs={pairs}"
                )
        self.assertEqual(self.cmp.signed_rank_p([(5, 5)] * 6), 1.0)
        # Some rounds unchanged, as counters are: still a p-value, no warning.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            p = self.cmp.signed_rank_p([(5, 5)] * 3 + [(5, 6)] * 9)
        self.assertLess(p, 0.05)

    def test_holm_adjusts_step_down_and_keeps_order(self):
        holm = self.cmp.holm
        self.assertEqual(holm([0.01]), [0.01])
        for ps, expected in (
            ([0.01, 0.04, 0.03], [0.03, 0.06, 0.06]),
            ([0.001, 0.5, 0.02, 0.9], [0.004, 1.0, 0.06, 1.0]),
            ([0.3, 0.3], [0.6, 0.6]),
        ):
            for got, want in zip(holm(ps), expected):
                self.assertAlmostEqual(got, want, places=12, msg=f"{ps}")
        # The smallest p that n exact rounds can give, against 0.05 over 26 rows.
        self.assertGreater(self.cmp.smallest_paired_p(10) * 26, 0.05)
        self.assertLess(self.cmp.smallest_paired_p(11) * 26, 0.05)

    def test_two_separated_groups(self):
        fast = [6179, 6400, 7051]
        slow = [8689, 8800, 9000, 9100, 9300, 9500, 9800, 10000, 10200, 10367]
        cases = [
            ("fast and slow processes, as on a shared machine", fast + slow, (fast, slow)),
            (
                "a tight pair above a tight group",
                [100, 101, 102, 103, 104, 130, 131],
                ([100, 101, 102, 103, 104], [130, 131]),
            ),
            ("one outlier is not a group", slow + [15000], None),
            ("a step of 10% is noise", [100, 101, 102, 103, 113, 114, 115, 116], None),
            ("a step within a wide spread", [60, 75, 80, 95, 100, 112, 130, 140, 150], None),
            ("too few values", [100, 101, 200], None),
            ("all alike", [5.0] * 12, None),
        ]
        for what, values, groups in cases:
            with self.subTest(what):
                shuffled = list(values)
                random.Random(1).shuffle(shuffled)
                self.assertEqual(self.cmp.two_groups(shuffled), groups)
        # Unimodal noise of 5% in twelve values: never split.
        rng = random.Random(5)
        for _ in range(2000):
            self.assertIsNone(self.cmp.two_groups([rng.lognormvariate(0, 0.05) for _ in range(12)]))

    def test_spread_is_half_the_interquartile_range(self):
        spread = self.cmp.spread
        self.assertAlmostEqual(spread([80, 90, 100, 110, 120]), 0.10)
        self.assertAlmostEqual(spread([100, 100, 100, 100, 200]), 0.0)
        self.assertIsNone(spread([100]))
        self.assertEqual(spread([0, 0, 0]), 0.0)


class PairedTest(BenchcmpTest):
    NAMES = [f"BenchmarkRow{i:02d}" for i in range(26)]

    def records(self, changed=None, factor=1.1, rounds=12, session="s1", **kwargs):
        old = {name: drifting(rounds, seed=i + 1) for i, name in enumerate(self.NAMES)}
        new = {
            name: drifting(rounds, factor if name == changed else 1.0, seed=i + 1)
            for i, name in enumerate(self.NAMES)
        }
        return (
            result_file(old, session=session, **kwargs),
            result_file(new, session=session, bare=True, **kwargs),
        )

    def flagged(self, report, table="time/op"):
        return [name for name in self.NAMES if "~" not in self.row(report, table, name)]

    def test_paired_change_under_drift_is_found_where_unpaired_misses_it(self):
        old, new = self.records(changed="BenchmarkRow07")
        report = self.compare(old, new)
        self.assertIn("paired: round by round", report)
        self.assertEqual(self.flagged(report), ["BenchmarkRow07"])
        found = self.row(report, "time/op", "BenchmarkRow07")
        self.assertIn("(p=0.0005 n=12 paired adj=0.013)", found)
        self.assertGreater(self.delta(found), 5)
        self.assertEqual(self.flagged(report, "B/op"), [])
        self.assertIn("geomean of 1 significant", report)
        # The same runs from two separate recordings (no common session): the rank test
        # over the repetitions drowns the change in the drift.
        old, new = self.records(changed="BenchmarkRow07", session=None)
        report = self.compare(old, new)
        self.assertIn("unpaired: Mann-Whitney U test", report)
        self.assertEqual(self.flagged(report), [])
        old["context"]["benchab"] = {"session": "one run"}
        new["context"]["benchab"] = {"session": "another run"}
        self.assertIn("unpaired:", self.compare(old, new))

    def test_a_a_records_flag_nothing_after_correction(self):
        for session in ("s1", None):
            with self.subTest(paired=bool(session)):
                # Independent noise on each side, as two runs of one build have.
                old = {n: noisy(1e4, 640, 8, n=12, seed=i) for i, n in enumerate(self.NAMES)}
                new = {n: noisy(1e4, 640, 8, n=12, seed=100 + i) for i, n in enumerate(self.NAMES)}
                report = self.compare(
                    result_file(old, session=session), result_file(new, session=session)
                )
                raw = [
                    n
                    for n in self.NAMES
                    if float(self.row(report, "time/op", n).split("(p=")[1].split()[0]) < 0.05
                ]
                self.assertTrue(raw, "the seeds should give a raw p < 0.05 somewhere")
                self.assertEqual(self.flagged(report), [])
                self.assertIn("(no significant change)", self.row(report, "time/op", "geomean"))

    def test_correction_is_across_the_rows_of_the_table(self):
        # A change that passes alone (p = 0.008) does not pass among 26 rows.
        old = {"BenchmarkGetBlock": noisy(3.0, 0, 0, seed=1)}
        new = {"BenchmarkGetBlock": noisy(3.6, 0, 0, seed=2)}
        line = self.row(
            self.compare(result_file(old), result_file(new)), "time/op", "BenchmarkGetBlock"
        )
        self.assertIn("  (p=0.008 n=5+5 adj=0.008)", line)
        old.update({n: noisy(1e4, 0, 0, seed=i) for i, n in enumerate(self.NAMES[1:])})
        new.update({n: noisy(1e4, 0, 0, seed=i) for i, n in enumerate(self.NAMES[1:])})
        line = self.row(
            self.compare(result_file(old), result_file(new)), "time/op", "BenchmarkGetBlock"
        )
        self.assertIn("~ (p=0.008 n=5+5 adj=0.206)", line)

    def test_spread_column_of_each_side(self):
        old = {"BenchmarkGetBlock": [(v, 0, 0) for v in (80, 90, 100, 110, 120)]}
        new = {"BenchmarkGetBlock": [(v, 0, 0) for v in (200, 200, 201, 202, 202)]}
        line = self.row(
            self.compare(result_file(old), result_file(new)), "time/op", "BenchmarkGetBlock"
        )
        self.assertEqual(line.split()[1:5], ["100ns", "±10%", "201ns", "±0%"])

    def test_high_load_and_wide_spread_are_warned(self):
        old, new = self.records(changed="BenchmarkRow03")
        self.assertNotIn("warning: old.json", self.compare(old, new))
        self.assertNotIn("warning: new.json", self.compare(old, new))
        old, new = self.records(changed="BenchmarkRow03", load=2.5)
        report = self.compare(old, new)
        self.assertIn("warning: old.json: load average up to 2.5 on 4 CPUs", report)
        self.assertIn("warning: new.json: load average up to 2.5 on 4 CPUs", report)
        # One run of twelve under load is enough.
        old, new = self.records(changed="BenchmarkRow03")
        old["context"]["benchab"]["load_avg"][5] = [3.0, 1.0, 0.5]
        report = self.compare(old, new)
        self.assertIn("warning: old.json: load average up to 3.0", report)
        self.assertNotIn("warning: new.json", report)
        # Every round slower, but by 0.1% in half of them and 30-80% in the rest: the
        # change is real, its size is not known.
        ratios = [1.001, 1.002, 1.003, 1.004, 1.005, 1.006, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8]
        old = {"BenchmarkGetBlock": [(1000.0, 0, 0)] * 12}
        new = {"BenchmarkGetBlock": [(1000.0 * r, 0, 0) for r in ratios]}
        report = self.compare(result_file(old, session="s"), result_file(new, session="s"))
        self.assertNotIn("~", self.row(report, "time/op", "BenchmarkGetBlock"))
        self.assertIn(
            "warning: the spread of these exceeds the change they report; "
            "record them again before trusting it: BenchmarkGetBlock",
            report,
        )

    def test_rows_in_two_groups_are_warned_with_their_groups(self):
        # Round by round the new side runs in the fast or the slow state of the machine.
        states = [1.0, 1.45, 1.45, 1.0, 1.45, 1.45, 1.45, 1.0, 1.45, 1.45, 1.45, 1.45]
        steady = {"BenchmarkGetBlock": noisy(3.0, 0, 0, n=12, seed=3)}
        old = {"BenchmarkAddBlockBatch100": noisy(9_000, 36_696, 21, n=12, seed=1), **steady}
        new = {
            "BenchmarkAddBlockBatch100": [
                (ns * s, b, a)
                for (ns, b, a), s in zip(noisy(6_500, 36_696, 21, n=12, seed=2), states)
            ],
            **steady,
        }
        report = self.compare(result_file(old, session="s"), result_file(new, session="s"))
        lines = report.splitlines()
        start = lines.index(next(line for line in lines if "two separated groups" in line))
        self.assertIn("docs/placement.md", lines[start])
        self.assertEqual(len(lines), start + 2, report)
        self.assertRegex(
            lines[start + 1],
            r"^  BenchmarkAddBlockBatch100 \(new\): 3 at "
            r"6\.\d\dus-6\.\d\dus and 9 at 9\.\d\dus-9\.\d\dus$",
        )
        self.assertNotIn(
            "two separated groups",
            self.compare(result_file(old, session="s"), result_file(old, session="s")),
        )


FIXTURE = r"""
import json, os, sys, time
side, args = sys.argv[1], sys.argv[2:]
flags = dict(a.split("=", 1) for a in args if "=" in a)
here = os.path.dirname(os.path.abspath(__file__))
if args[:1] == ["--dry_run"]:
    # As chain_test checks a command line: every flag known, nothing run or written.
    known = ("--gtest_filter", "--benchmark_filter", "--benchmark_min_time",
             "--benchmark_repetitions")
    for a in args[1:]:
        if a.split("=", 1)[0] not in known:
            print(f"{side}_exe: unknown flag: {a}", file=sys.stderr)
            print(f"{side}_exe: run '{side}_exe --help' for the flags it takes", file=sys.stderr)
            sys.exit(2)
    sys.exit(0)
with open(os.path.join(here, "calls.log"), "a") as log:
    log.write(side + " " + " ".join(args) + "\n")
with open(os.path.join(here, "calls.log")) as log:
    call = len(log.readlines())
if os.environ.get("FIXTURE_FAIL") == side:
    print("unknown flag --benchmark_frobnicate", file=sys.stderr)
    sys.exit(2)
hang = int(os.environ.get("FIXTURE_HANG_AT", "0"))
if hang and call >= hang:
    with open(os.path.join(here, "hung.pid"), "w") as f:
        f.write(str(os.getpid()))
    time.sleep(60)
n = int(flags["--benchmark_min_time"].rstrip("x"))
reps = int(flags.get("--benchmark_repetitions", "1"))
# Both runs of a round (calls 2k+1 and 2k+2) see the same machine speed.
drift = 1 + 0.1 * (((call + 1) // 2) % 5)
entries = []
for name, ns in (("BenchmarkSteady", 100.0), ("BenchmarkSlowed", 5000.0)):
    if side == "new" and name == "BenchmarkSlowed":
        ns *= 2
    # The old side names its runs as older runners did, with the iteration count.
    full = f"{name}/iterations:{n}" if side == "old" else name
    for r in range(reps):
        entries.append({"name": full, "run_name": full, "run_type": "iteration",
                        "repetition_index": r, "iterations": n, "real_time": ns * drift,
                        "cpu_time": ns * drift, "time_unit": "ns", "B/op": 64, "allocs/op": 1})
    if reps > 1:
        entries.append({"name": full + "_median", "run_name": full, "run_type": "aggregate",
                        "aggregate_name": "median", "iterations": reps, "real_time": ns,
                        "cpu_time": ns, "time_unit": "ns"})
with open(flags["--benchmark_out"], "w") as f:
    json.dump({"context": {"num_cpus": 4, "load_avg": [0.5, 0.5, 0.5]}, "benchmarks": entries}, f)
print("lots of console output that benchab must not need")
"""


class BenchabTest(ToolCase):
    def setUp(self):
        super().setUp()
        self.write("fixture.py", FIXTURE)
        for side in ("old", "new"):
            path = self.write(
                f"{side}_exe",
                f"#!/bin/sh\nexec {sys.executable} " f'"$(dirname "$0")/fixture.py" {side} "$@"\n',
            )
            os.chmod(path, 0o755)

    def calls(self):
        with open(os.path.join(self.dir, "calls.log")) as f:
            return [line.split() for line in f]

    def record(self, side):
        with open(os.path.join(self.dir, "ab", f"{side}.json")) as f:
            return json.load(f)

    def test_alternates_and_keeps_both_records(self):
        proc = self.run_tool(
            BENCHAB,
            "old_exe",
            "new_exe",
            "--rounds=4",
            "--iterations=50",
            "--filter=Bench",
            "--out=ab",
            "--benchmark_repetitions=2",
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        calls = self.calls()
        # A warm-up run of each at a tenth of the iterations, then old new, new old, ...
        self.assertEqual([c[0] for c in calls], ["old", "new"] + ["old", "new", "new", "old"] * 2)
        self.assertTrue(all("--benchmark_min_time=5x" in c for c in calls[:2]))
        for c in calls[2:]:
            self.assertIn("--benchmark_min_time=50x", c)
            self.assertIn("--gtest_filter=-*", c)
            self.assertIn("--benchmark_filter=Bench", c)
            self.assertIn("--benchmark_repetitions=2", c)
        self.assertIn("round 4 of 4 (new then old), about", proc.stderr)
        old, new = self.record("old"), self.record("new")
        self.assertEqual(old["context"]["benchab"]["session"], new["context"]["benchab"]["session"])
        self.assertEqual(old["context"]["benchab"]["rounds"], 4)
        # Two repetitions in each of four rounds, two benchmarks; the aggregates are dropped.
        self.assertEqual(sorted(e["round"] for e in old["benchmarks"]), sorted([1, 2, 3, 4] * 4))
        self.assertTrue(all(e["run_type"] == "iteration" for e in new["benchmarks"]))
        self.assertEqual(len(old["context"]["benchab"]["load_avg"]), 4)
        self.assertIn("BenchmarkSlowed", proc.stdout)
        self.assertIn("n=4 paired", proc.stdout)
        self.assertRegex(proc.stdout, r"BenchmarkSlowed .* \+100\.00% ")
        with open(os.path.join(self.dir, "ab", "comparison.txt")) as f:
            self.assertEqual(f.read(), proc.stdout)
        self.assertEqual(
            sorted(os.listdir(os.path.join(self.dir, "ab"))),
            ["comparison.txt", "new.json", "old.json"],
        )

    def test_stopped_early_reports_what_it_has(self):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                for name in ("calls.log", "hung.pid"):
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.remove(os.path.join(self.dir, name))
                self.stop_in_round_4(signum)

    def stop_in_round_4(self, signum):
        # Calls 1-2 warm up, 3-8 are rounds 1 to 3; the run of round 4 never ends.
        env = dict(os.environ, FIXTURE_HANG_AT="9")
        proc = subprocess.Popen(
            [BENCHAB, "old_exe", "new_exe", "--rounds=12", "--iterations=10", "--out=ab"],
            cwd=self.dir,
            env=env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        hung = os.path.join(self.dir, "hung.pid")
        deadline = time.monotonic() + 60
        while not os.path.exists(hung) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)  # the pid is written just before the sleep starts
        proc.send_signal(signum)  # to benchab alone: it must pass it on to the run
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 128 + signum, err)
        self.assertIn(f"stopped by {signum.name} during round 4; 3 of 12 rounds complete", err)
        self.assertIn("n=3 paired", out)
        self.assertEqual(len({e["round"] for e in self.record("new")["benchmarks"]}), 3)
        self.assertEqual(self.record("old")["context"]["benchab"]["rounds"], 3)
        with open(hung) as f:
            pid = int(f.read())
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)

    def test_filter_goes_to_the_executables_as_it_is(self):
        # A pattern that a backtracking matcher takes exponential time over: benchab never
        # matches it itself, so it answers at once.
        proc = self.run_tool(
            BENCHAB,
            "old_exe",
            "new_exe",
            "--rounds=2",
            "--iterations=10",
            "--filter=(.*)*X",
            "--out=ab",
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(all("--benchmark_filter=(.*)*X" in c for c in self.calls()))

    def test_bad_arguments_and_failing_runs(self):
        cases = [
            (("old_exe",), 2, "expected two executables"),
            (("old_exe", "missing_exe"), 2, "missing_exe: not an executable file"),
            (("old_exe", "new_exe", "--rounds=two"), 2, "--rounds=two: not a whole number"),
            (("old_exe", "new_exe", "--rounds=0"), 2, "--rounds=0: must be from 1 to 1000"),
            (("old_exe", "new_exe", "--rounds=1001"), 2, "--rounds=1001: must be from 1 to"),
            (("old_exe", "new_exe", "--rounds=" + "9" * 40), 2, "must be from 1 to 1000"),
            (("old_exe", "new_exe", "--rounds=\u0663"), 2, "not a whole number"),
            (("old_exe", "new_exe", "--rounds=-1"), 2, "not a whole number"),
            (("old_exe", "new_exe", "--iterations=0"), 2, "--iterations=0: must be from 1 to"),
            (("old_exe", "new_exe", "--iterations=1000000001"), 2, "must be from 1 to 1000000000"),
            (("old_exe", "new_exe", "--iterations=1e3"), 2, "not a whole number"),
            (("old_exe", "new_exe", "--filter="), 2, "--filter needs a value"),
            (("old_exe", "new_exe", "--benchmark_out=x.json"), 2, "set by benchab itself"),
            (("old_exe", "new_exe", "--benchmark_min_time=2x"), 2, "use --iterations"),
            # A flag that the executables refuse, found before anything runs.
            (("old_exe", "new_exe", "--iterations=5", "--round=2"), 2, "unknown flag: --round=2"),
            (("old_exe", "new_exe"), 2, "give --iterations=N"),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                self.assert_one_line_error(
                    self.run_tool(BENCHAB, *args), status, "benchab: ", words
                )
                self.assertFalse(os.path.exists(os.path.join(self.dir, "benchab.out")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "calls.log")))
        env = dict(os.environ, FIXTURE_FAIL="new")
        proc = subprocess.run(
            [BENCHAB, "old_exe", "new_exe", "--iterations=10", "--out=ab"],
            cwd=self.dir,
            env=env,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(proc.returncode, 1)
        self.assertIn(
            "new_exe (new, warm-up) exited with status 2: " "unknown flag --benchmark_frobnicate",
            proc.stderr,
        )
        self.assertNotIn("Traceback", proc.stderr)


@needs_build
class BenchplotTest(ToolCase):
    def run_tool(self, *args):
        if args[0] == BENCHPLOT:
            args = (BENCHPLOT, f"--build={BUILD}") + args[1:]
        return super().run_tool(*args)

    def small_results(self):
        sizes = {
            f"BenchmarkBlockAdditionTable/size-{n}": [(30.0 * n, 200.0 * n, 2.0 * n)]
            for n in addition_sizes()
        }
        # One repetition that allocated nothing: its bar cannot reach zero on a log axis.
        batches = {
            f"BenchmarkAddBlockBatch{n}": noisy(30.0 * n, 200.0 * n, 2.0 * n, n=3)
            + [(30.0 * n, 0.0, 0.0)]
            for n in (100, 1000, 10000)
        }
        votes = {f"BenchmarkProcessVoteBatch{n}": [(500.0 * n, 0.0, 0.0)] for n in (100, 1000)}
        reorg = {
            name: [(40.0 * d * d, 64.0 * d, d)]
            for name, d in (
                ("BenchmarkChainReorgShallow", 5),
                ("BenchmarkChainReorgDeep", 50),
                ("BenchmarkChainReorgVeryDeep", 500),
            )
        }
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
        for text in (
            "<svg",
            "<!-- BenchmarkChainReorg* -->",
            "<!-- zero, not drawn: BenchmarkProcessVoteBatchN at 100, 1000 -->",
        ):
            self.assertTrue(text in svg, f"{text} not in the SVG")

    def test_draws_after_over_before_with_the_settings_in_the_title(self):
        before = self.small_results()
        runs = {
            f"BenchmarkChainReorg{name}": noisy(40.0 * d * d * 2, 64.0 * d, d, n=12)
            for name, d in (("Shallow", 5), ("Deep", 50), ("VeryDeep", 500))
        }
        # The after record was made on 2 of the machine's 4 CPUs: the title says what it had.
        after_doc = result_file(runs, iterations=500, session="s")
        after_doc["context"]["cpus_allowed"] = "2"
        after = self.write("after.json", after_doc)
        proc = self.run_tool(BENCHPLOT, before, after, "ab.svg")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(self.dir, "ab.svg")) as f:
            svg = f.read()
        for text in (
            "BenchmarkChainReorg* (before)",
            "BenchmarkChainReorg* (after)",
            "before: results.json, 2024-05-01, 4 CPUs, 1000 iterations, "
            "1/4 repetitions; after: after.json, 2024-05-01, 2 CPUs, 500 iterations, "
            "12 benchab rounds",
        ):
            self.assertIn(f"<!-- {text}", svg)
        # A batch series only the before record has is drawn (dashed) all the same.
        self.assertIn("<!-- BenchmarkAddBlockBatchN (before) -->", svg)
        self.assertNotIn("<!-- BenchmarkAddBlockBatchN (after) -->", svg)

    def test_cpu_counts_of_a_threaded_benchmark_get_a_panel_of_their_own(self):
        runs = {
            f"BenchmarkConcurrentBlockOperations-{n}": noisy(1e6 * n, 1e6, 4400, n=3)
            for n in (1, 2, 4)
        }
        # Another benchmark at several counts is not threaded: it gets no series.
        runs.update({f"BenchmarkGetBlock-{n}": noisy(2.0, 0, 0) for n in (1, 2, 4)})
        results = self.write("cpus.json", result_file(runs))
        proc = self.run_tool(BENCHPLOT, results, "cpus.svg")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(self.dir, "cpus.svg")) as f:
            svg = f.read()
        self.assertIn("<!-- threads against CPUs -->", svg)
        self.assertIn("<!-- BenchmarkConcurrentBlockOperations-N -->", svg)
        self.assertNotIn("BenchmarkGetBlock-N", svg)
        # Without --cpu names, the panels are the usual three.
        proc = self.run_tool(BENCHPLOT, self.small_results(), "plain.svg")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(self.dir, "plain.svg")) as f:
            self.assertNotIn("threads against CPUs", f.read())

    def test_bad_input_gives_one_line_error_and_no_picture(self):
        results = self.small_results()
        unrelated = self.write("other.json", result_file({"BenchmarkGetBlock": noisy(3.0, 0, 0)}))
        cases = [
            ((os.path.join(self.dir, "missing.json"), "out.png"), 1, "cannot read"),
            ((self.write("empty.json", ""), "out.png"), 1, "empty file"),
            ((self.write("broken.json", '{"benchmarks": [}'), "out.svg"), 1, "not JSON"),
            ((unrelated, "out.png"), 1, "no results for the plotted benchmarks"),
            ((results, "out.pdf"), 2, "must end in .svg or .png"),
            ((results, os.path.join(self.dir, "no", "such", "dir.png")), 1, "cannot write"),
            ((results,), 2, "usage:"),
            ((results, results, results, "out.svg"), 2, "usage:"),
            ((results, "--dpi=100", "out.svg"), 2, "unknown flag --dpi=100"),
            ((results, os.path.join(self.dir, "gone.json"), "out.svg"), 1, "cannot read"),
            # Figures no run can report, which a log axis cannot take either.
            ((self.extreme(1e300), "out.svg"), 1, '"real_time" is 1e+300'),
            ((self.extreme(5e-324), "out.svg"), 1, '"real_time" is 4.94066e-324'),
            ((self.extreme(-40.0), "out.svg"), 1, '"real_time" is -40'),
            ((self.extreme(float("nan")), "out.svg"), 1, "not a finite number"),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                self.assert_one_line_error(
                    self.run_tool(BENCHPLOT, *args), status, "benchplot: ", words
                )
        self.assertEqual(
            sorted(os.listdir(self.dir)),
            ["broken.json", "empty.json", "extreme", "other.json", "results.json"],
        )

    def extreme(self, ns):
        """A record of the reorganisation series with one time of ns."""
        runs = {
            "BenchmarkChainReorgShallow": [(100.0, 1, 1)],
            "BenchmarkChainReorgDeep": [(ns, 1, 1)],
        }
        os.makedirs(os.path.join(self.dir, "extreme"), exist_ok=True)
        return self.write(os.path.join("extreme", f"{ns!r}.json"), json.dumps(result_file(runs)))


def unit_step_costs():
    """Every step chain_floors lists, at a cost that is easy to sum by hand: a sized step (its
    name ends in "/n") n ns, every other 1 ns."""
    listed = subprocess.run(
        [os.path.join(BUILD, records.CHAIN_FLOORS), "--benchmark_list_tests=true"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split("\n")
    names = {records.benchmark_name(n) for n in listed if n.startswith("step/")}
    return {n: float(n.rsplit("/", 1)[1]) if n.rsplit("/", 1)[1].isdigit() else 1.0 for n in names}


def steps_file(steps, iterations=1000, voters=67, cpus=4):
    """A record as chain_floors writes it: steps maps a step's name to the times of its
    repetitions, in ns."""
    entries = []
    for name, times in steps.items():
        full = f"{name}/iterations:{iterations}/repeats:{len(times)}"
        entries += [
            {
                "name": full,
                "run_name": full,
                "run_type": "iteration",
                "iterations": iterations,
                "real_time": t,
                "cpu_time": t,
                "time_unit": "ns",
            }
            for t in times
        ]
        entries.append(
            {
                "name": full + "_min",
                "run_name": full,
                "run_type": "aggregate",
                "aggregate_name": "min",
                "iterations": len(times),
                "real_time": 99.0,
                "cpu_time": 99.0,
                "time_unit": "ns",
            }
        )
    return {
        "context": {
            "num_cpus": cpus,
            "floors_iterations": str(iterations),
            "floors_finalization_voters": str(voters),
        },
        "benchmarks": entries,
    }


@needs_build
class FloorsTest(ToolCase):
    def run_tool(self, *args):
        if args[0] == FLOORS and not any(a.startswith("--build=") for a in args):
            args = (FLOORS, f"--build={BUILD}") + args[1:]
        return super().run_tool(*args)

    def records(self):
        """Two records of chain_test, as benchab and older runners write them."""
        a = result_file(
            {"BenchmarkBootstrapping": [(0.5, 0, 0)], "BenchmarkGetBlock": [(2.0, 0, 0)]},
            session="fixture",
            bare=True,
        )
        b = result_file(
            {
                "BenchmarkGetBlock": [(3.0, 0, 0)],
                "BenchmarkBootstrapping": [(0.9, 0, 0), (0.6, 0, 0)],
            }
        )
        for entry in b["benchmarks"]:  # the same figures in another unit
            if entry["run_name"].startswith("BenchmarkBootstrapping"):
                entry.update(real_time=entry["real_time"] / 1000, time_unit="us")
        return self.write("record_a.json", a), self.write("record_b.json", b)

    def test_columns_are_medians_over_their_records_beside_the_floors(self):
        a, b = self.records()
        # Only the runner's own step is measured (its best repetition), so Bootstrapping alone
        # has a floor; a benchmark whose steps were not measured shows "-".
        steps = self.write(
            "steps.json",
            steps_file({"step/harness": [0.4, 0.3], "warm/BenchmarkBootstrapping": [0.7, 0.8]}),
        )
        proc = self.run_tool(FLOORS, f"--measured={a},{b}", f"--measured={b}", f"--steps={steps}")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        lines = proc.stdout.splitlines()
        self.assertEqual(
            lines[0].split(),
            ["benchmark", "floor", "warm", "record_a", "record_b", "/", "floor", "allocs/op"],
        )
        rows = {line.split()[0]: line for line in lines[1:]}
        self.assertEqual(list(rows), [b["name"] for b in table_description()["benchmarks"]])
        # Column a is the median of 0.5, 0.9 and 0.6 ns (a's aggregates left out), b of 0.9
        # and 0.6; the ratio is the last column's over the floor.
        self.assertRegex(
            rows["BenchmarkBootstrapping"],
            r"^BenchmarkBootstrapping +0\.300 ns +0\.700 ns +0\.600 ns +0\.750 ns"
            r" +2\.50  0 -> 0$",
        )
        self.assertRegex(
            rows["BenchmarkGetBlock"], r"^BenchmarkGetBlock +- +- +2\.50 ns +3\.00 ns +-  0 -> 0$"
        )
        self.assertRegex(
            rows["BenchmarkMixedOperations"],
            r"^BenchmarkMixedOperations +- +- +-" r" +- +-  - -> -$",
        )

    def test_the_table_described_is_the_table_chain_test_lists(self):
        listed = subprocess.run(
            [
                os.path.join(BUILD, records.CHAIN_TEST),
                "--benchmark_list_tests=true",
                "--benchmark_filter=.",
            ],
            capture_output=True,
            text=True,
            check=True,
        ).stdout.split()
        self.assertEqual([b["name"] for b in table_description()["benchmarks"]], listed)

    def test_floors_are_the_definitions_sums_of_the_steps(self):
        # Every step chain_floors measures, as it lists them: a sized step (its name ends in
        # "/n") costs n ns, every other 1 ns.
        costs = {n: [t] for n, t in unit_step_costs().items()}
        a, _ = self.records()
        proc = self.run_tool(
            FLOORS, f"--measured={a}", f"--steps={self.write('steps.json', steps_file(costs))}"
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        floors = {
            line.split()[0]: " ".join(line.split()[1:3]) for line in proc.stdout.splitlines()[1:]
        }
        for name, floor in (
            # A restart, then 100 blocks: a lock and a hundredth of three fills of 100 each.
            ("BenchmarkAddBlockBatch100", "402 ns"),
            # The blocks' vote maps (a fill of 10), 10 x 100 votes of a lock, a hit and a
            # hundredth of a fill of 100; then the finalized map (10) and 10 x 33 hits again.
            ("BenchmarkProcessVoteBatch100", "3351 ns"),
            # 5 fork blocks added again (a lock, two hits, a height and a thousandth of an
            # append of 1000), a lock, 6 heights, 5 x 501.5 misses on average and a hit.
            ("BenchmarkChainReorgShallow", "2542 ns"),
            ("BenchmarkBlockVerification", "2.00 ns"),
            ("BenchmarkBootstrapping", "1.00 ns"),
        ):
            with self.subTest(name):
                self.assertEqual(floors[name], floor)

    def test_concurrent_floor_is_its_cheapest_schedule(self):
        # Every step costs 1 ns or its size, as above, but the two schedules on several cores.
        # Ten workers of 100 blocks with 5 votes each: 6000 takings of the lock; under it the
        # fills (1000 + 1000 + 100 + 1000 x 5), 900 heights found and appended to (2 each) and
        # 5000 hits, 19900 ns; outside it 1000 blocks made (3 each) and 5000 voters (1 each),
        # 8000 ns. Each floor adds the line's round trip.
        base = unit_step_costs()
        names = set(base)
        on_cores = "step/workers in turn, each on a core of its own"
        handed = "step/two sections handed between cores"
        self.assertLessEqual({on_cores, handed}, names)
        a, _ = self.records()
        for cpus, schedules, floor in (
            # One CPU: in turn on its core, the restart and every step (the harness too), however
            # cheap the schedules on several cores.
            (1, {on_cores: 5000, handed: 1}, "27.9 us"),
            # In turn on cores of their own, measured whole with the restart; the one-core sum is
            # no floor with more CPUs, however cheap.
            (4, {on_cores: 1e6, handed: 1e6}, "1.00 ms"),
            (4, {on_cores: 5000, handed: 1e6}, "5002 ns"),
            # Overlapped: the restart and 3000 handovers of two sections at 3 ns...
            (4, {on_cores: 1e6, handed: 3}, "9003 ns"),
            # ... unless the work spread over the record's 4 CPUs takes longer.
            (4, {on_cores: 1e6, handed: 1}, "6978 ns"),
        ):
            with self.subTest(cpus=cpus, **{k.split("/")[1]: v for k, v in schedules.items()}):
                costs = {n: [t] for n, t in {**base, **schedules}.items()}
                steps = self.write("steps.json", steps_file(costs, cpus=cpus))
                proc = self.run_tool(FLOORS, f"--measured={a}", f"--steps={steps}")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                row = next(
                    line.split()
                    for line in proc.stdout.splitlines()
                    if line.startswith("BenchmarkConcurrentBlockOperations ")
                )
                self.assertEqual(" ".join(row[1:3]), floor)

    def test_bad_arguments_and_records_give_one_line_and_status(self):
        a, _ = self.records()
        steps = self.write("steps.json", steps_file({"step/harness": [0.3]}))
        broken = self.write("broken.json", '{"benchmarks": [')
        cases = [
            (("--runs=0",), 2, "--runs=0: not a whole number from 1 to 100"),
            (("--runs=101",), 2, "--runs=101: not a whole number from 1 to 100"),
            (("--runs=" + "9" * 40,), 2, "not a whole number from 1 to 100"),
            (("--runs=\u0663",), 2, "not a whole number"),
            (("--runs=2", f"--measured={a}"), 2, "--runs and --measured exclude each other"),
            ((f"--measured={a},",), 2, "the list names an empty path"),
            (("--measured=",), 2, "the list names an empty path"),
            (("--steps=",), 2, "--steps needs a value"),
            (("stray",), 2, "unexpected argument stray"),
            (("--build=/nonexistent",), 2, "/nonexistent/engine/chain/chain_test: not built"),
            (("--measured=missing.json", f"--steps={steps}"), 1, "missing.json: cannot read"),
            ((f"--measured={broken}", f"--steps={steps}"), 1, "broken.json: not JSON"),
            (
                (f"--measured={a}", f"--steps={a}"),
                1,
                'no "floors_iterations" in its context: not a record of chain_floors',
            ),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                self.assert_one_line_error(self.run_tool(FLOORS, *args), status, "floors: ", words)

    def test_chain_floors_measures_every_step_the_floors_need(self):
        a, _ = self.records()
        proc = self.run_tool(
            FLOORS, f"--measured={a}", f"--work={self.dir}", "--benchmark_filter=step/"
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        lines = proc.stdout.splitlines()[1:]
        # Every benchmark of chain_test's table, in its order, has a floor: no step it needs
        # was left out of the sizes chain_floors measured.
        table = [b["name"] for b in table_description()["benchmarks"]]
        self.assertEqual([line.split()[0] for line in lines], table)
        unmeasured = [line for line in lines if line[43:53].strip() == "-"]
        self.assertEqual(unmeasured, [], "floors with a step that was not measured")


FAKE_CHAIN_TEST = r"""#!/bin/sh
# Stands for chain_test: says it started, then runs until it is ended.
echo $$ > "$(dirname "$0")/child.pid"
exec sleep 60
"""

FAKE_CHAIN_FLOORS = r"""#!/bin/sh
# Stands for chain_floors: checks every command line, and describes a table of nothing.
case "$1" in
  --describe) echo '{"iterations": 5, "benchmarks": []}' ;;
esac
"""


@needs_build
class DisciplineTest(ToolCase):
    """Every tool the same way: numbers of any size and non-finite ones, a full or closed
    stdout, a record that its run closed early, and a signal while a child runs."""

    SENTINEL = 12345.678

    def record(self, name, literal=None, **top):
        """A record of two benchmarks; literal, when given, is the JSON text of one figure."""
        doc = result_file(
            {
                "BenchmarkGetBlock": [(self.SENTINEL, 0, 0)] * 3,
                "BenchmarkAddBlockBatch100": noisy(9000.0, 36000, 21),
            }
        )
        doc.update(top)
        text = json.dumps(doc)
        if literal is not None:
            text = text.replace(str(self.SENTINEL), literal, 1)
        return self.write(name, text)

    def steps(self):
        return self.write("steps.json", steps_file({"step/harness": [0.3]}))

    def commands(self, record):
        """Each tool reading the record, as a user runs it."""
        pin = os.path.join(TOOLS, "allocpin.json")
        return {
            "benchcmp": [BENCHCMP, record, self.record("good.json")],
            "floors": [
                FLOORS,
                f"--build={BUILD}",
                f"--measured={record}",
                f"--steps={self.steps()}",
            ],
            "benchplot": [BENCHPLOT, f"--build={BUILD}", record, "out.svg"],
            "allocpin": [ALLOCPIN, os.path.join(BUILD, records.CHAIN_TEST), pin],
        }

    def test_numbers_no_float_holds_are_one_line_and_status_1(self):
        for literal in ("9" * 400, "-" + "9" * 400, "1e400", "NaN", "Infinity", "-Infinity"):
            record = self.record("odd.json", literal)
            for tool, command in self.commands(record).items():
                if tool == "allocpin":  # its record is the pin
                    pin = self.write(
                        "pin.json", f'{{"benchmarks": {{"B": {{"allocs/op": {literal}}}}}}}'
                    )
                    command = command[:-1] + [pin]
                with self.subTest(tool=tool, literal=literal[:10]):
                    self.assert_one_line_error(self.run_tool(*command), 1, f"{tool}: ")
                    self.assertFalse(os.path.exists(os.path.join(self.dir, "out.svg")))

    def run_with_stdout(self, how, command):
        if how == "closed":
            command = ["sh", "-c", 'exec "$@" >&-', "sh"] + command
            return subprocess.run(
                command, capture_output=True, text=True, cwd=self.dir, timeout=120
            )
        with open("/dev/full", "w") as full:
            return subprocess.run(
                command, stdout=full, stderr=subprocess.PIPE, text=True, cwd=self.dir, timeout=120
            )

    def test_a_full_or_closed_stdout_is_one_line_and_status_1(self):
        good = self.record("a.json")
        commands = self.commands(good)
        commands["allocpin --skip"] = [ALLOCPIN, "--skip=a reason"]
        del commands["benchplot"]  # it prints nothing: its picture is a file
        for how in ("full", "closed"):
            for tool, command in commands.items():
                with self.subTest(tool=tool, stdout=how):
                    proc = self.run_with_stdout(how, command)
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    self.assertNotIn("Traceback", proc.stderr)
                    lines = proc.stderr.splitlines()
                    self.assertEqual(len(lines), 1, proc.stderr)
                    self.assertIn(f"{tool.split()[0]}: cannot write stdout: ", lines[0])

    def test_a_record_closed_early_is_named_in_every_output(self):
        for key, value, said in (
            ("interrupted", "SIGINT", "interrupted by SIGINT"),
            ("crashed", "SIGSEGV in BenchmarkGetBlock", "crashed (SIGSEGV in BenchmarkGetBlock)"),
        ):
            record = self.record("early.json", **{key: value})
            for tool, command in self.commands(record).items():
                if tool == "allocpin":  # it reads no record of a run
                    continue
                with self.subTest(tool=tool, key=key):
                    proc = self.run_tool(*command)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    if tool == "benchplot":
                        with open(os.path.join(self.dir, "out.svg")) as f:
                            self.assertIn(said, f.read())
                    else:
                        self.assertIn(f"early.json: the run was {said}", proc.stdout)

    def test_a_misspelt_flag_is_one_line_naming_it_status_2_and_nothing_left(self):
        record = self.record("a.json")
        chain_floors = os.path.join(BUILD, records.CHAIN_FLOORS)
        layering = os.path.join(TOOLS, "..", "layering", "check_layering")
        cases = [
            ([BENCHCMP, "--frob", record, record], "unknown flag --frob"),
            ([BENCHPLOT, record, "--out=x.svg"], "unknown flag --out=x.svg"),
            ([ALLOCPIN, "--rewrit", "chain_test", "pin.json"], "unknown flag --rewrit"),
            ([FLOORS, f"--build={BUILD}", "--run=1"], "--run=1"),
            ([chain_floors, "--benchmark_repetitons=3"], "--benchmark_repetitons=3"),
            ([chain_floors, "--sizes=1,x"], "--sizes=1,x"),
            ([layering, "--strict", "layering.json"], "unknown flag --strict"),
        ]
        before = sorted(os.listdir(self.dir))
        for command, said in cases:
            with self.subTest(command=command[0], flag=said):
                started = time.monotonic()
                proc = self.run_tool(*command)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
                self.assertIn(said, proc.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_a_signal_ends_the_child_that_runs(self):
        build = os.path.join(self.dir, "build")
        for path, text in (
            (records.CHAIN_TEST, FAKE_CHAIN_TEST),
            (records.CHAIN_FLOORS, FAKE_CHAIN_FLOORS),
        ):
            os.makedirs(os.path.dirname(os.path.join(build, path)), exist_ok=True)
            self.write(os.path.join(build, path), text)
            os.chmod(os.path.join(build, path), 0o755)
        pid_file = os.path.join(build, "engine", "chain", "child.pid")
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signum.name):
                if os.path.exists(pid_file):
                    os.remove(pid_file)
                proc = subprocess.Popen(
                    [FLOORS, f"--build={build}", "--runs=1", f"--work={self.dir}"],
                    stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE,
                    text=True,
                )
                deadline = time.monotonic() + 30
                while not os.path.exists(pid_file) and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.1)  # the pid is written just before the sleep starts
                with open(pid_file) as f:
                    child = int(f.read())
                proc.send_signal(signum)  # to floors alone: it must end the child itself
                out, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 128 + signum, err)
                self.assertNotIn("Traceback", err)
                with self.assertRaises(ProcessLookupError):
                    os.kill(child, 0)


if __name__ == "__main__":
    unittest.main()
