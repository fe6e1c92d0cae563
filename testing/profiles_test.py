#!/usr/bin/python3
"""Checks the runner's profiles on a real executable, as a user reads them with google-pprof.
usage: profiles_test.py EXE CPU_BENCHMARK CPU_FUNCTION MEM_BENCHMARK MUTEX_BENCHMARK MUTEX_CALLER
The CPU profile of CPU_BENCHMARK names CPU_FUNCTION; the memory profile's totals of
MEM_BENCHMARK agree with its B/op and allocs/op; the contention profile of MUTEX_BENCHMARK
puts the waiting in MUTEX_CALLER.
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = sys.argv[1:7]
del sys.argv[1:7]
EXE, CPU_BENCH, CPU_FUNCTION, MEM_BENCH, MUTEX_BENCH, MUTEX_CALLER = ARGS or [None] * 6
PPROF = shutil.which("google-pprof")
RATE = 4096


def run(*args):
    r = subprocess.run(
        [EXE, "--gtest_filter=-*", *args], capture_output=True, text=True, timeout=600
    )
    if r.returncode != 0:
        raise AssertionError(f"{EXE} {' '.join(args)} exited {r.returncode}:\n{r.stderr[-2000:]}")
    return r


def pprof_text(profile, *options):
    r = subprocess.run(
        [PPROF, "--text", *options, EXE, profile], capture_output=True, text=True, timeout=300
    )
    if r.returncode != 0:
        raise AssertionError(f"google-pprof cannot read {profile}:\n{r.stderr[-2000:]}")
    return r.stdout


@unittest.skipUnless(EXE, "needs the executable and its benchmarks")
class Profiles(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    @unittest.skipUnless(PPROF, "google-pprof is not installed")
    def test_cpu_profile_names_the_hot_function(self):
        prof = os.path.join(self.tmp, "cpu.prof")
        run(f"--benchmark_filter=^{CPU_BENCH}$", "--benchmark_min_time=1s", "--cpuprofile=" + prof)
        self.assertRegex(pprof_text(prof), re.escape(CPU_FUNCTION) + r"\b")

    def test_memory_profile_totals_agree_with_the_figures(self):
        prof = os.path.join(self.tmp, "mem.prof")
        r = run(
            f"--benchmark_filter=^{MEM_BENCH}$",
            "--benchmark_min_time=50x",
            "--benchmark_format=json",
            f"--memprofilerate={RATE}",
            "--memprofile=" + prof,
        )
        [bench] = json.loads(r.stdout)["benchmarks"]
        with open(prof) as f:
            header, *lines = f.read().split("\nMAPPED_LIBRARIES:")[0].splitlines()
        self.assertRegex(header, r"^heap profile: \d+: \d+ \[ *\d+: \d+\] @ heap_v2/%d$" % RATE)
        # Scaled up as the viewer does: a sample of n bytes stands for 1/(1-exp(-n/rate)).
        # Each sample's estimate has variance scale * (scale - 1) (in allocations; times the
        # size squared in bytes), so the totals may stray by a few standard errors, no more.
        count = size = count_var = size_var = 0.0
        for line in filter(None, lines):
            n, b = map(int, re.match(r"(\d+): (\d+) \[", line).groups())
            scale = 1 / (1 - math.exp(-(b / n) / RATE))
            count += n * scale
            size += b * scale
            count_var += n * scale * (scale - 1)
            size_var += n * (b / n) ** 2 * scale * (scale - 1)
        want_size = bench["B/op"] * bench["iterations"]
        want_count = bench["allocs/op"] * bench["iterations"]
        self.assertAlmostEqual(size, want_size, delta=0.02 * want_size + 5 * math.sqrt(size_var))
        self.assertAlmostEqual(
            count, want_count, delta=0.02 * want_count + 5 * math.sqrt(count_var)
        )
        if PPROF:
            self.assertIn("Total:", pprof_text(prof, "--alloc_space"))

    @unittest.skipUnless(PPROF, "google-pprof is not installed")
    def test_contention_profile_attributes_waiting_to_the_callers(self):
        # The workers wait for each other only when they run at once: on a machine whose CPUs are
        # all busy they run in turn and hardly wait, so longer runs are tried before the test
        # gives up on seeing any waiting (which says nothing about where it would go).
        prof = os.path.join(self.tmp, "mutex.prof")
        for iterations in (100, 1000, 5000):
            run(
                f"--benchmark_filter=^{MUTEX_BENCH}$",
                f"--benchmark_min_time={iterations}x",
                "--mutexprofile=" + prof,
            )
            text = pprof_text(prof)
            found = re.search(r"Total: ([0-9.]+) seconds", text)
            total = float(found.group(1)) if found else 0.0
            if total > 0:
                break
        else:
            self.skipTest(f"no waiting in {iterations} iterations: no CPUs to spare for threads")
        # The waiting is the waiters': their own stacks, through the caller, hold most of it,
        # and the lock's waiting loop is left out (lock() expanded in line in the engine's
        # code is that code's own frame).
        [cumulative] = [
            float(line.split()[3])
            for line in text.splitlines()
            if line.rstrip().endswith(MUTEX_CALLER)
        ]
        self.assertGreater(cumulative, 0.5 * total, text)
        self.assertNotIn("RWLock::LockSlow", text)


if __name__ == "__main__":
    unittest.main()
