"""Reading benchmark records: Google Benchmark JSON result files (--benchmark_out_format=json),
and the table of chain_test's benchmarks as a build's chain_floors describes it.

The one reader of records for every tool here (benchab, benchcmp, benchplot, floors): one rule
for what an entry's name says about its benchmark, one for what a figure may be. Every problem
with a file becomes a ResultsError whose message is one line naming the file, so that the tools
can print it and exit; run_tool runs each tool's main the same way.
"""

import json
import math
import os
import signal
import subprocess
import sys

# The measures the tools know, in the order they are reported. "time" is the wall-clock
# time per iteration in nanoseconds; the other two are the allocation counters that every
# benchmark of chain_test reports.
TIME = "time"
BYTES = "B/op"
ALLOCS = "allocs/op"
MEASURES = (TIME, BYTES, ALLOCS)

_NANOS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# What a figure per iteration (nanoseconds, bytes, allocations) can be: 0, or between one in
# the 10^9 iterations that a run can have at most and 10^15 (a million seconds, a petabyte).
# Anything else is no measurement but a broken record.
SMALLEST, LARGEST = 1e-9, 1e15

# Name components that the runner appends to a benchmark's own name to say how it was run
# ("BenchmarkAddBlockBatch100/iterations:1000"). Runs recorded at different settings still
# name the same benchmark, so they are matched without them.
_SETTING_KEYS = ("iterations", "repeats", "threads", "min_time", "min_warmup_time")
_SETTING_FLAGS = ("real_time", "process_time", "manual_time")

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEFAULT_BUILD = os.path.join(ROOT, "build", "default")
# Where a build keeps its executables.
CHAIN_TEST = os.path.join("engine", "chain", "chain_test")
CHAIN_FLOORS = os.path.join("tools", "bench", "chain_floors", "chain_floors")


class ResultsError(Exception):
    """A result file that cannot be used; the message is one line naming the file."""


class Benchmark:
    """The runs of one benchmark in one file."""

    def __init__(self):
        # Per measure, one value per repetition, in the file's order.
        self.samples = {m: [] for m in MEASURES}
        # Per measure, the "median" aggregate, for files that hold only aggregates.
        self.aggregate_median = {}
        # Per measure, the round of each repetition in benchab's records (None elsewhere).
        self.rounds = {m: [] for m in MEASURES}
        self.iterations = set()
        self.error = None  # the runner's message when the benchmark failed

    def values(self, measure):
        """The repetitions of a measure, or the median aggregate alone when that is all."""
        if self.samples[measure]:
            return self.samples[measure]
        if measure in self.aggregate_median:
            return [self.aggregate_median[measure]]
        return []

    def repetitions(self):
        return len(self.samples[TIME])

    def per_round(self, measure):
        """round -> the median of that round's repetitions, for the rounds recorded."""
        by_round = {}
        for r, v in zip(self.rounds[measure], self.samples[measure]):
            if r is not None:
                by_round.setdefault(r, []).append(v)
        return {r: median(vs) for r, vs in by_round.items()}


class Results:
    def __init__(self, path, benchmarks, context, incomplete=None):
        self.path = path
        self.benchmarks = benchmarks  # name -> Benchmark, in the file's order
        self.context = context  # the runner's description of the machine and the run
        # How the run ended early ("interrupted by SIGINT", "crashed ..."), or None.
        self.incomplete = incomplete
        ab = context.get("benchab")
        # benchab's own description of the rounds, on its records only.
        self.benchab = ab if isinstance(ab, dict) else {}

    def session(self):
        """The benchab run that recorded the file, or None: two files of one run are paired."""
        session = self.benchab.get("session")
        return session if isinstance(session, str) and session else None

    def load_averages(self):
        """The 1-minute load averages that the runner saw as it started, one per run."""
        runs = self.benchab.get("load_avg")
        if not isinstance(runs, list):
            runs = [self.context.get("load_avg")]
        found = []
        for avg in runs:
            if isinstance(avg, list) and avg and _is_number(avg[0]):
                found.append(float(avg[0]))
        return found

    def incomplete_note(self):
        """The line that tells a reader the record is not a whole run, or None."""
        if not self.incomplete:
            return None
        return (
            f"note: {self.path}: the run was {self.incomplete}; "
            "it holds only the benchmarks that finished before"
        )

    def require_repetitions(self):
        """Fails unless some benchmark has at least two repetitions to test."""
        if any(b.repetitions() >= 2 for b in self.benchmarks.values()):
            return
        if any(b.aggregate_median for b in self.benchmarks.values()):
            raise ResultsError(
                f"{self.path}: holds only aggregates (mean, median, ...), not the repetitions; "
                "record without --benchmark_report_aggregates_only"
            )
        if any(b.repetitions() == 1 for b in self.benchmarks.values()):
            raise ResultsError(
                f"{self.path}: every benchmark ran once, so there are no repetitions to test; "
                "record with --benchmark_repetitions=5 or more"
            )
        raise ResultsError(f"{self.path}: no benchmark succeeded, so there is nothing to test")


def median(values):
    s = sorted(values)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def _setting(part):
    key, colon, _ = part.partition(":")
    return part in _SETTING_FLAGS or (colon and key in _SETTING_KEYS)


def benchmark_name(run_name):
    """The benchmark's own name, without the run settings that the runner appends."""
    first, *rest = run_name.split("/")
    return "/".join([first] + [part for part in rest if not _setting(part)])


def build_of(chain_test):
    """The build folder that a chain_test executable was built in."""
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(chain_test)), "..", ".."))


def chain_floors(build):
    """The chain_floors executable of a build; ResultsError when it is not built."""
    exe = os.path.join(build, CHAIN_FLOORS)
    if not (os.path.isfile(exe) and os.access(exe, os.X_OK)):
        raise ResultsError(
            f"{exe}: not built (cmake --build --preset default --target chain_floors)"
        )
    return exe


def ask_chain_floors(build, *args):
    """The JSON document that the build's chain_floors prints for args."""
    exe = chain_floors(build)
    proc = call(
        [exe, *args],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    if proc.returncode != 0:
        said = proc.stderr.strip().splitlines()[-1:] or [f"exited with status {proc.returncode}"]
        raise ResultsError(said[0])
    try:
        return json.loads(proc.stdout)
    except json.JSONDecodeError as e:
        raise ResultsError(f"{exe} {' '.join(args)}: printed no JSON: {e.msg}") from None


def describe(build):
    """The table of chain_test's benchmarks in that build: its fixed iteration count
    ("iterations") and, in order, every benchmark ("benchmarks": name, counts, threaded)."""
    return ask_chain_floors(build, "--describe")


def _is_number(value):
    # bool is an int in Python; JSON true is no measurement. An integer too large for a float
    # (a 400-digit one) is no measurement either.
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    try:
        return math.isfinite(float(value))
    except OverflowError:
        return False


def is_number(value):
    """Whether a JSON value is a finite number that a float holds."""
    return _is_number(value)


def _describe_value(value):
    """A JSON value for a message: at most 40 characters of it."""
    try:
        text = json.dumps(value)
    except ValueError:  # an integer with more digits than Python converts
        text = "a number of more digits than can be read"
    return text if len(text) <= 40 else text[:37] + "..."


def _number(entry, key, where, required=True):
    value = entry.get(key)
    if value is None and not required:
        return None
    if not _is_number(value):
        raise ResultsError(f'{where}: "{key}" is {_describe_value(value)}, not a finite number')
    return float(value)


def _figure(value, key, where):
    """A figure per iteration, refused unless it is one that a run can report."""
    if value != 0 and not SMALLEST <= value <= LARGEST:
        raise ResultsError(
            f'{where}: "{key}" is {value:g}, not 0 or between '
            f"{SMALLEST:g} and {LARGEST:g} per iteration"
        )
    return value


def _run_name(entry, where):
    """The name that the repetitions and the aggregates of one benchmark share."""
    name = entry.get("run_name")
    if name is None:
        name = entry.get("name")
        aggregate = entry.get("aggregate_name")
        if isinstance(name, str) and isinstance(aggregate, str) and name.endswith("_" + aggregate):
            name = name[: -len(aggregate) - 1]
    if not isinstance(name, str) or not name:
        raise ResultsError(f'{where}: has no "name"')
    return name


def _measures(entry, where):
    """The time per iteration in nanoseconds and the allocation counters of one entry."""
    unit = entry.get("time_unit")
    if unit not in _NANOS_PER_UNIT:
        raise ResultsError(f'{where}: "time_unit" is {json.dumps(unit)}, not one of ns, us, ms, s')
    found = {
        TIME: _figure(
            _number(entry, "real_time", where) * _NANOS_PER_UNIT[unit], "real_time", where
        )
    }
    for counter in (BYTES, ALLOCS):
        value = _number(entry, counter, where, required=False)
        if value is not None:
            found[counter] = _figure(value, counter, where)
    return found


def read_json(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise ResultsError(f"{path}: cannot read: {e.strerror or e}") from None
    if not raw.strip():
        # What the runner leaves behind when the filter matched no benchmark.
        raise ResultsError(f"{path}: empty file (did the benchmark filter match nothing?)")
    try:
        return json.loads(raw.decode("utf-8"))
    except UnicodeDecodeError:
        raise ResultsError(f"{path}: not JSON: the file is not UTF-8 text") from None
    except json.JSONDecodeError as e:
        raise ResultsError(
            f"{path}: not JSON: {e.msg} at line {e.lineno} column {e.colno}"
        ) from None
    except RecursionError:
        raise ResultsError(f"{path}: not JSON this tool can read: nested too deeply") from None
    except ValueError as e:  # an integer of more digits than Python converts
        raise ResultsError(f"{path}: not JSON this tool can read: {e}") from None


def load(path):
    """Reads one result file; raises ResultsError for anything but Google Benchmark's JSON."""
    return from_document(path, read_json(path))


def from_document(path, doc):
    """The results in a document read from path; raises ResultsError as load does."""
    if not isinstance(doc, dict) or not isinstance(doc.get("benchmarks"), list):
        raise ResultsError(
            f'{path}: not Google Benchmark JSON output: no "benchmarks" list '
            "(record with --benchmark_out_format=json)"
        )
    entries = doc["benchmarks"]
    if not entries:
        raise ResultsError(f"{path}: holds no benchmark results (did the filter match nothing?)")

    # Two entries whose run names differ only in run settings are distinct benchmarks;
    # they keep their full run names.
    run_names = {}
    for i, entry in enumerate(entries):
        where = f"{path}: benchmark entry {i + 1}"
        if not isinstance(entry, dict):
            raise ResultsError(f"{where}: not a JSON object")
        full = _run_name(entry, where)
        run_names.setdefault(benchmark_name(full), set()).add(full)

    benchmarks = {}
    for i, entry in enumerate(entries):
        where = f"{path}: benchmark entry {i + 1}"
        full = _run_name(entry, where)
        name = benchmark_name(full)
        if len(run_names[name]) > 1:
            name = full
        run_type = entry.get("run_type", "iteration")
        if run_type == "aggregate":
            # Only the median serves (as the value of a file without repetitions); the
            # others (mean, stddev, cv, complexity fits) are derived from the repetitions.
            if entry.get("aggregate_name") == "median":
                bench = benchmarks.setdefault(name, Benchmark())
                bench.aggregate_median = _measures(entry, where)
            continue
        if run_type != "iteration":
            raise ResultsError(
                f'{where}: "run_type" is {json.dumps(run_type)}, ' 'not "iteration" or "aggregate"'
            )
        bench = benchmarks.setdefault(name, Benchmark())
        if entry.get("error_occurred"):
            message = entry.get("error_message")
            bench.error = message if isinstance(message, str) and message else "failed"
            continue
        iterations = _number(entry, "iterations", where, required=False)
        if iterations is not None:
            if iterations < 1 or iterations != int(iterations):
                raise ResultsError(
                    f'{where}: "iterations" is {iterations:g}, ' "not a whole number above 0"
                )
            bench.iterations.add(int(iterations))
        round_ = entry.get("round")
        if round_ is not None and (not _is_number(round_) or round_ != int(round_)):
            raise ResultsError(f'{where}: "round" is {json.dumps(round_)}, not a whole number')
        for measure, value in _measures(entry, where).items():
            bench.samples[measure].append(value)
            bench.rounds[measure].append(None if round_ is None else int(round_))
    context = doc.get("context")
    return Results(path, benchmarks, context if isinstance(context, dict) else {}, _incomplete(doc))


def _incomplete(doc):
    """How the runner marked a record that it closed early: interrupted or crashed."""
    for key in ("interrupted", "crashed"):
        value = doc.get(key)
        if value:
            said = value if isinstance(value, str) else _describe_value(value)
            return f"{key} ({said})" if key == "crashed" else f"interrupted by {said}"
    return None


# The children a tool started and has not seen end: ended with it, whatever ends it.
_children = set()


class Stopped(Exception):
    """A signal that ends the tool (SIGTERM, SIGHUP)."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def call(command, **options):
    """subprocess.run, with the child ended if the tool ends first."""
    child = subprocess.Popen(command, **options)
    _children.add(child)
    try:
        out, err = child.communicate()
    finally:
        if child.poll() is not None:
            _children.discard(child)
    return subprocess.CompletedProcess(command, child.returncode, out, err)


def end_children(signum=signal.SIGTERM):
    for child in list(_children):
        if child.poll() is None:
            child.send_signal(signum)
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        _children.discard(child)


def _stop(signum, _frame):
    raise Stopped(signum)


def _internal_error(name, e):
    print(f"{name}: internal error: {type(e).__name__}: {e}", file=sys.stderr)
    return 3


def _stdout_error(name, e):
    print(f"{name}: cannot write stdout: {e.strerror or e}", file=sys.stderr)
    # What is left in the buffer cannot go anywhere: let the interpreter drop it.
    try:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    except (OSError, ValueError):
        pass
    return 1


def _run_main(name, main, usage, doc, prints):
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(usage)
        print(doc.split("\n", 2)[2].strip())
        sys.stdout.flush()
        return 0
    if prints and sys.stdout is None:
        print(f"{name}: cannot write stdout: it is closed", file=sys.stderr)
        return 1
    status = main(sys.argv)
    if sys.stdout is not None:
        sys.stdout.flush()  # a full disk shows here, while the tool can still say so
    return status


def run_tool(name, main, usage, doc, prints=True):
    """Runs a tool's main(argv) as the command name: --help prints its usage and the rest of its
    doc; whatever goes wrong ends in one line and a status, never a traceback. A tool that
    prints its result (prints) refuses a closed stdout before any work. SIGTERM and SIGHUP end
    it as Ctrl-C does, and every child it started ends with it."""
    for s in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(s) is not signal.SIG_IGN:
            signal.signal(s, _stop)
    try:
        status = _run_main(name, main, usage, doc, prints)
    except KeyboardInterrupt:
        end_children(signal.SIGINT)
        status = 130
    except Stopped as e:
        end_children(e.signum)
        print(f"{name}: stopped by {signal.Signals(e.signum).name}", file=sys.stderr)
        status = 128 + e.signum
    except OSError as e:
        if e.filename is None and sys.stdout is not None:
            # A write to stdout: the reader went away (benchcmp ... | head) or the disk is full.
            status = _stdout_error(name, e)
        else:
            status = _internal_error(name, e)
    except Exception as e:  # pylint: disable=broad-except; a fault of the tool itself
        status = _internal_error(name, e)
    finally:
        end_children()
    sys.exit(status)
