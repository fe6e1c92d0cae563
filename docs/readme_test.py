#!/usr/bin/python3
"""Runs every command that README.md and the guides in docs/ show in their ```sh blocks, so that
the front door and the guides cannot rot: each must exit 0, and the checkout must be as clean
afterwards as before. usage: readme_test.py SOURCE_DIR BUILD_DIR

The test runs on two CPUs (the first two it may use), so that every documented command is
tried on a small machine: job counts and CPU lists must come from the machine. Commands run in a
scratch folder per document, with the tree's own paths (scripts/, tools/, build/default/)
pointing at this checkout and its build; cmake and ctest run in the checkout, and ctest lists
from a folder of its own, so that the build's Testing/ log stays that of the CTest run. The
README's blocks stand alone and run side by side; a guide's blocks build on each other and run
in order.
"""
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE, BUILD = (os.path.abspath(a) for a in sys.argv[1:3]) if len(sys.argv) == 3 else (None, None)

CPUS = 2
# Short budgets for the slow commands, applied to the command's text; the command still runs as
# written otherwise. Later flags win over earlier ones in chain_test and the tools.
BUDGETS = [
    # benchab: two rounds of two small benchmarks instead of twelve of the table.
    (
        r"^(\S*tools/bench/benchab) ",
        r"\1 --rounds=2 --iterations=10 --filter='^BenchmarkAddBlockBatch(10|100)$' ",
    ),
    # floors: one run of the table, in a folder of its own, without the benchmarks' warm runs.
    # Only the first floors command measures the steps; the others compose from its record
    # (see FloorsSteps).
    (r"^(\S*tools/bench/floors)\b", r"\1 --work=floors-work --benchmark_filter=step/{steps}"),
    (r"--runs=\d+", "--runs=1"),
    # chain_test records: two repetitions at 20 iterations, under perf too.
    (r"--benchmark_repetitions=\d+", "--benchmark_repetitions=2"),
    (r"--benchmark_min_time=[0-9]{3,}x", "--benchmark_min_time=20x"),
    # explore.sh: its shortest budget, one minute, on one worker; fuzz.sh: a second per target.
    (r"^(\S*scripts/explore\.sh)", r"WORKERS=1 \1"),
    (r"^(\S*scripts/fuzz\.sh) \d+", r"\1 1"),
    # CTest runs the tests itself: here their selection is only listed.
    (r"^ctest --preset default\b", "ctest -N --test-dir {listing}"),
]
# Commands that are not run, each with its reason. Every one must still be in the docs.
SKIPPED = {
    "scripts/test.sh": "it runs this test; CI runs it (checked below)",
    "git worktree add": "makes the older tree, whose build the test lets this build stand for",
    "(cd ../before": "builds the older tree (minutes); this build stands for it",
}
CI_COMMAND = "scripts/test.sh"
# A campaign's merge refuses shards that ran on uncommitted changes. On a checkout with such
# changes (a developer's, before the commit) that refusal is the documented outcome, not a fault.
REFUSED_ON_CHANGES = ("scripts/campaign/merge", "ran on a checkout that is not a commit")


def blocks(text):
    """The ```sh blocks of a Markdown text, each a list of its commands: continuation lines
    joined, blank lines and comment lines dropped."""
    out = []
    for block in re.findall(r"^```sh\n(.*?)^```$", text, re.S | re.M):
        lines = [l.strip() for l in block.replace("\\\n", " ").splitlines()]
        out.append([l for l in lines if l and not l.startswith("#")])
    return out


def documents():
    """README.md and the guides, each with its blocks."""
    paths = [os.path.join(SOURCE, "README.md")]
    paths += sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))
    out = {}
    for p in paths:
        with open(p) as f:
            found = blocks(f.read())
        if found:
            out[os.path.relpath(p, SOURCE)] = found
    return out


def skip_reason(line):
    return next((why for start, why in SKIPPED.items() if line.startswith(start)), None)


def is_floors(line):
    return re.match(r"^\S*tools/bench/floors\b", line) is not None


class FloorsSteps:
    """The steps record that the first floors command measures (a good half of a minute), for
    the later ones to compose from: they wait for it."""

    def __init__(self, first):
        self.first = first
        self.path = None
        self.ready = threading.Event()

    def option(self, line):
        if line == self.first:
            return ""
        self.ready.wait(600)
        return f" --steps={self.path}" if self.path else ""

    def done(self, line, scratch, ok):
        if line == self.first:
            if ok:
                self.path = os.path.join(scratch, "floors-work", "steps.json")
            self.ready.set()


def localise(line, listing, steps=""):
    """The command as the test runs it: with its short budget, the tree's relative paths made
    absolute (the build's executables, also those of an older build, which the test has not
    made; the scripts and tools), and the folder it runs in."""
    for pattern, repl in BUDGETS:
        line = re.sub(pattern, repl.replace("{listing}", listing).replace("{steps}", steps), line)
    line = re.sub(r"(?<![\w./-])(\.\./before/)?build/default/", BUILD + "/", line)
    line = re.sub(r"(?<![\w./-])(scripts|tools)/", lambda m: f"{SOURCE}/{m.group(1)}/", line)
    in_tree = re.match(r"^(cmake|ctest)\b", line) is not None
    return line, in_tree


def pin_to_cpus(n):
    """Limits this process and its children to the first n CPUs it may use."""
    allowed = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, allowed[:n])


def git_status():
    return subprocess.run(
        ["git", "-C", SOURCE, "status", "--porcelain", "--untracked-files=all"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout


def refused_on_changes(line, output):
    command, reason = REFUSED_ON_CHANGES
    if not line.startswith(command) or reason not in output:
        return False
    changes = subprocess.run(
        ["git", "-C", SOURCE, "status", "--porcelain", "--untracked-files=no"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    return bool(changes)


class DocCommands(unittest.TestCase):
    def run_sequence(self, name, lines, scratch, listing):
        """Runs lines in order in scratch; the failures, as (command, message)."""
        failures, log = [], []
        for line in lines:
            if skip_reason(line):
                continue
            steps = self.floors.option(line) if is_floors(line) else ""
            cmd, in_tree = localise(line, listing, steps)
            start = time.monotonic()
            try:
                r = subprocess.run(
                    ["bash", "-o", "pipefail", "-c", cmd],
                    cwd=SOURCE if in_tree else scratch,
                    capture_output=True,
                    text=True,
                    timeout=300,
                )
                status, out, err = r.returncode, r.stdout, r.stderr + r.stdout
            except subprocess.TimeoutExpired as e:
                status, out, err = "timeout", "", str(e)
            log.append(f"{time.monotonic() - start:6.1f}s  {name}: {line}")
            if is_floors(line):
                self.floors.done(line, scratch, status == 0)
            if status == 1 and refused_on_changes(line, err):
                log.append(f"        {name}: refused, as it must on uncommitted changes")
                continue
            if status != 0:
                failures.append((line, f"exited {status}:\n{err[-2000:]}"))
                break  # the rest of a sequence builds on this one
            if re.match(r"^ctest\b", line) and "Total Tests: 0" in out:
                failures.append((line, "selects no test"))
        return failures, log

    def test_every_command_runs_on_two_cpus_and_leaves_the_tree_clean(self):
        docs = documents()
        self.assertIn("README.md", docs, "README.md shows no ```sh block")
        every_line = [l for bs in docs.values() for b in bs for l in b]
        for start in SKIPPED:
            self.assertTrue(
                any(l.startswith(start) for l in every_line),
                f"{start}: skipped, but no document shows it any more",
            )
        with open(os.path.join(SOURCE, ".ci", "run")) as f:
            self.assertIn(f"bash {CI_COMMAND} default", f.read(), ".ci/run does not run it")

        self.floors = FloorsSteps(next((l for l in every_line if is_floors(l)), None))
        pin_to_cpus(CPUS)
        before = git_status()
        with tempfile.TemporaryDirectory() as scratch:
            listing = os.path.join(scratch, "listing")
            os.mkdir(listing)
            with open(os.path.join(listing, "CTestTestfile.cmake"), "w") as f:
                f.write(f'subdirs("{BUILD}")\n')
            # The README's blocks one by one, the two slowest first; each guide as one sequence.
            jobs = []
            for doc, bs in docs.items():
                folder = os.path.join(scratch, doc.replace("/", "_"))
                os.mkdir(folder)
                if doc == "README.md":
                    jobs += [(f"{doc}#{i + 1}", b, folder) for i, b in enumerate(bs)]
                else:
                    jobs.append((doc, [l for b in bs for l in b], folder))
            jobs.sort(
                key=lambda j: (
                    not any("explore.sh" in l for l in j[1]),
                    not any(is_floors(l) for l in j[1]),
                )
            )
            with concurrent.futures.ThreadPoolExecutor(CPUS) as pool:
                results = list(pool.map(lambda j: (j[0], self.run_sequence(*j, listing)), jobs))
        for name, (failures, log) in results:
            for entry in log:
                print(entry, flush=True)
            for line, message in failures:
                with self.subTest(document=name, command=line):
                    self.fail(f"{line} {message}")
        self.assertEqual(git_status(), before, "the commands changed the checkout")


if __name__ == "__main__":
    if SOURCE is None:
        sys.exit("usage: readme_test.py SOURCE_DIR BUILD_DIR")
    unittest.main(argv=sys.argv[:1])
