"""A mutation campaign: each mutation of a small catalogue applied to a copy of the project of
its own, rebuilt, and checked by the CTest entries whose executables link the mutated file's
target. The user's checkout is only read."""

import argparse
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

import common

common.PROG = "mutate.sh"
from common import Usage

SKIP = re.compile(r"_(test|fuzz|bench)\.cpp$")
DEFAULT_PATHS = [
    "engine/chain/models",
    "ids",
    "crypto",
    "platform/base58",
    "math/set",
    "node/utils/bag",
    "log/level",
]
EQUIVALENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "equivalent-mutants.txt")
README_TEST = "readme_commands"


def code_spans(line):
    """The parts of a line outside string and character literals and a trailing comment."""
    spans, start, i, quote = [], 0, 0, None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote, start = None, i + 1
        elif c in "\"'":
            spans.append((start, i))
            quote = c
        elif line.startswith("//", i):
            break
        i += 1
    if not quote:
        spans.append((start, i))
    return spans


CMP = {
    " == ": " != ",
    " != ": " == ",
    " < ": " <= ",
    " <= ": " < ",
    " > ": " >= ",
    " >= ": " > ",
    " && ": " || ",
    " || ": " && ",
}
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
STATEMENT = re.compile(
    r"^\s*(?!return\b|case\b|break\b|continue\b|default\b|using\b|static_assert\b)"
    r"[\w:.\->\[\]*&()+-]*(\(.*\)|\+\+|--| [-+*/|&]?= .*);\s*$"
)
RETURN = re.compile(r"^(\s*return )(?!\{\};)(.+);\s*$")
CONDITION = re.compile(r"\b(if|while) \(")


def closing(line, at):
    depth = 0
    for i in range(at, len(line)):
        depth += {"(": 1, ")": -1}.get(line[i], 0)
        if depth == 0:
            return i
    return -1


def mutations(line):
    s = line.strip()
    if not s or s.startswith(("//", "#", "*", "/*")) or "static_assert" in s:
        return
    for a, b in code_spans(line):
        part = line[a:b]
        for old, new in CMP.items():
            for m in re.finditer(re.escape(old), part):
                yield line[: a + m.start()] + new + line[a + m.end() :]
        for m in NUMBER.finditer(part):
            n = int(m.group(1))
            for v in (n + 1, n - 1) if n > 0 else (n + 1,):
                yield line[: a + m.start()] + str(v) + line[a + m.end() :]
    if STATEMENT.match(line) and "{" not in line and "}" not in line:
        yield ""
    m = RETURN.match(line)
    if m and m.group(2) not in ("true", "false"):
        yield m.group(1) + "{};\n"
    elif m:
        yield m.group(1) + ("false" if m.group(2) == "true" else "true") + ";\n"
    for m in CONDITION.finditer(line):
        end = closing(line, m.end() - 1)
        if end > 0:
            yield line[: m.end()] + "!(" + line[m.end() : end] + ")" + line[end:]


def sources(root, paths):
    out = []
    for p in paths:
        full = os.path.join(root, p)
        files = (
            [full]
            if os.path.isfile(full)
            else [os.path.join(d, f) for d, _, fs in os.walk(full) for f in fs]
        )
        for f in files:
            rel = os.path.relpath(f, root)
            if rel.endswith((".cpp", ".h")) and not SKIP.search(rel):
                out.append(rel)
    return sorted(set(out))


def catalogue(root, paths):
    """Every mutation, in a fixed order: (file, line number, original line, mutant line)."""
    items = []
    for rel in sources(root, paths):
        with open(os.path.join(root, rel)) as f:
            lines = f.read().splitlines(keepends=True)
        for no, line in enumerate(lines):
            for mutant in mutations(line):
                items.append((rel, no + 1, line, mutant))
    return items


def shown(item):
    rel, no, line, mutant = item
    return f"{rel}:{no}: -{line.strip()}  +{mutant.strip() or '(dropped)'}"


EQUIV_LINE = re.compile(r"^(\S+): -(.*?)  \+(.*?)  # (.+)$")


def read_equivalents(path):
    """Reviewed equivalent mutants: "FILE: -ORIGINAL  +MUTANT  # reason", matched on the file
    and the two texts (not the line number, which drifts)."""
    known = {}
    with open(path) as f:
        for n, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            m = EQUIV_LINE.match(line.rstrip("\n"))
            if not m:
                raise Usage(f"{path}:{n}: not 'FILE: -ORIGINAL  +MUTANT  # reason'")
            known[(m.group(1), m.group(2), m.group(3))] = m.group(4)
    return known


def equivalent_key(item):
    rel, _, line, mutant = item
    return rel, line.strip(), mutant.strip() or "(dropped)"


def copy_tree(root, dst):
    """The project's files as they are in the checkout (edits included), into dst; files no
    longer there are removed, unchanged ones are not rewritten, so the build stays incremental."""
    files = subprocess.run(
        ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        capture_output=True,
        check=True,
    ).stdout
    wanted = set()
    for rel in files.decode().split("\0"):
        if not rel or not os.path.isfile(os.path.join(root, rel)):
            continue
        wanted.add(rel)
        s, d = os.path.join(root, rel), os.path.join(dst, rel)
        with open(s, "rb") as f:
            data = f.read()
        try:
            with open(d, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            os.makedirs(os.path.dirname(d), exist_ok=True)
        # Written anew, so that its time is after every object built from an older text.
        with open(d, "wb") as f:
            f.write(data)
        shutil.copymode(s, d)
    for d, _, fs in os.walk(dst):
        for f in fs:
            rel = os.path.relpath(os.path.join(d, f), dst)
            if rel not in wanted:
                os.unlink(os.path.join(d, f))


class Graph:
    """Which CTest entries can see a source file: those whose command names an executable that
    links (directly or not) the target that owns the file, from the graph the layering check
    reads."""

    def __init__(self, build, src):
        with open(os.path.join(build, "layering.json")) as f:
            doc = json.load(f)
        self.src = src
        self.targets = {t["name"]: t for t in doc["targets"]}
        self.users = {n: set() for n in self.targets}
        for n, t in self.targets.items():
            for dep in t.get("LINK_LIBRARIES", []) + t.get("INTERFACE_LINK_LIBRARIES", []):
                if dep in self.users:
                    self.users[dep].add(n)
        # CTest's own listing gives a command only once its executable exists; the generated
        # test files have every command before anything is built.
        self.tests = {}
        add = re.compile(r"^add_test\(\[=\[(.*?)\]=\] (.*)\)$")
        for d, _, fs in os.walk(build):
            if "CTestTestfile.cmake" in fs:
                with open(os.path.join(d, "CTestTestfile.cmake")) as f:
                    for line in f:
                        m = add.match(line.strip())
                        if m:
                            args = re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2))
                            exes = {os.path.basename(x) for x in args} & set(self.targets)
                            self.tests[m.group(1)] = exes

    def owners(self, rel):
        full = os.path.join(self.src, rel)
        own = {n for n, t in self.targets.items() if full in t.get("SOURCES", [])}
        if not own:
            folder = os.path.dirname(full)
            own = {
                n
                for n, t in self.targets.items()
                if t["dir"] == folder and t["type"] != "EXECUTABLE"
            }
        return own

    def reach(self, rel):
        seen, todo = set(), list(self.owners(rel))
        while todo:
            n = todo.pop()
            if n not in seen:
                seen.add(n)
                todo.extend(self.users[n])
        return seen

    def tests_for(self, rel, pattern):
        reach = self.reach(rel)
        return sorted(
            n
            for n, exes in self.tests.items()
            if pattern.search(n) and n != README_TEST and exes & reach
        )


def parse(argv):
    ap = argparse.ArgumentParser(prog="mutate.sh", add_help=True, description=__doc__)
    ap.add_argument("paths", nargs="*", metavar="PATH")
    ap.add_argument("--shard")
    ap.add_argument("--out")
    ap.add_argument("--workers", default=None)
    ap.add_argument("--timeout", default="300")
    ap.add_argument("--all-tests", action="store_true")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--equivalent", default=EQUIVALENT)
    ap.add_argument("--work")
    ap.add_argument("--dry_run", action="store_true")
    ap.error = lambda m: (_ for _ in ()).throw(Usage(m))
    return ap.parse_args(argv)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    try:
        a = parse(argv)
        shard = common.parse_shard(a.shard)
        jobs = common.jobs()
        workers = common.whole("--workers", a.workers or str(min(jobs, 4)), 1, 256)
        timeout = common.whole("--timeout", a.timeout, 1, 86400)
        try:
            tests_re = re.compile(os.environ.get("TESTS", "."))
        except re.error as e:
            raise Usage(f"TESTS is not a regular expression: {e}")
        paths = a.paths or DEFAULT_PATHS
        for p in paths:
            full = os.path.realpath(os.path.join(root, p) if not os.path.isabs(p) else p)
            if os.path.commonpath([full, root]) != root:
                raise Usage(f"{p} is outside the project ({root})")
            if not os.path.exists(full):
                raise Usage(f"no such path: {p}")
        paths = [os.path.relpath(os.path.realpath(os.path.join(root, p)), root) for p in paths]
        known = read_equivalents(a.equivalent)
        work = os.path.abspath(a.work or os.path.join(root, "build", "mutate"))
        if a.out and os.path.isdir(a.out):
            raise Usage(f"--out {a.out} is a folder")
    except (Usage, OSError) as e:
        common.fail_usage(str(e))

    items = catalogue(root, paths)
    cat = {
        "paths": paths,
        "count": len(items),
        "mutations": common.digest(items),
        "all_tests": a.all_tests,
        "tests": os.environ.get("TESTS", "."),
        "timeout": timeout,
    }
    lo, hi = common.shard_range(len(items), *shard)
    if a.dry_run:
        return 0
    if a.list:
        try:
            for i in range(lo, hi):
                print(i, shown(items[i]))
            sys.stdout.flush()
        except BrokenPipeError:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0

    started = common.start()
    doc = common.result_doc("mutate", cat, shard, root, started)
    doc["range"] = [lo, hi]
    status = "failed"
    try:
        status = campaign(
            root, items, lo, hi, jobs, workers, timeout, tests_re, a.all_tests, known, doc, work
        )
    except common.Interrupted as e:
        print(f"mutate.sh: interrupted by {e}; the checkout was not touched", file=sys.stderr)
        status = "interrupted"
        common.finish(doc, started, status, a.out)
        return 128 + e.signum
    except Usage as e:
        print(f"mutate.sh: {e}", file=sys.stderr)
    common.finish(doc, started, status, a.out)
    counts = doc.get("counts", {})
    print(
        f"mutate.sh: mutations {lo}..{hi - 1} of {len(items)} (shard {shard[0]}/{shard[1]}), "
        f"{time.time() - started:.0f}s: " + ", ".join(f"{v} {k}" for k, v in counts.items()),
        file=sys.stderr,
    )
    if status != "complete":
        return 2
    return 1 if counts.get("survived") else 0


def campaign(root, items, lo, hi, jobs, workers, timeout, tests_re, all_tests, known, doc, base):
    workers = max(1, min(workers, hi - lo)) if hi > lo else 1
    per = max(1, jobs // workers)
    print(
        f"mutate.sh: {hi - lo} mutations, {workers} workers of {per} jobs (work: {base})",
        file=sys.stderr,
    )
    subprocess.run(
        ["bash", os.path.join(root, "scripts", "install-deps.sh")], stdout=sys.stderr, check=True
    )
    trees = []
    for w in range(workers):
        src, build = os.path.join(base, f"w{w}", "src"), os.path.join(base, f"w{w}", "build")
        copy_tree(root, src)
        trees.append((src, build))
    # Configured at once; then each builds what the plan's tests need, with its share of jobs.
    if any(
        parallel(
            [
                ["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
                for src, build in trees
            ]
        )
    ):
        raise Usage("the unmutated project does not configure; see build/mutate/w0/build")
    graph = Graph(trees[0][1], trees[0][0])
    plan = {}
    for rel in sorted({items[i][0] for i in range(lo, hi)}):
        names = (
            sorted(n for n in graph.tests if tests_re.search(n) and n != README_TEST)
            if all_tests
            else graph.tests_for(rel, tests_re)
        )
        plan[rel] = names
    if not any(plan.values()) and hi > lo:
        raise Usage("TESTS matches no CTest entry that can see the mutated files")
    for rel, names in plan.items():
        if not names:
            print(
                f"mutate.sh: no test can see {rel}; its mutations count as survivors",
                file=sys.stderr,
            )
    needed = sorted({n for names in plan.values() for n in names})
    exes = sorted({e for n in needed for e in graph.tests[n]})
    if exes and any(
        parallel(
            [["cmake", "--build", build, "-j" + str(per), "--target", *exes] for _, build in trees]
        )
    ):
        raise Usage("the unmutated project does not build; see cmake --build build/mutate/w0/build")
    # The tests must pass before any mutation, or every mutation would look caught.
    if needed and ctest(trees[0][1], needed, jobs, timeout)[0] != "pass":
        raise Usage("the tests fail before any mutation: " + ", ".join(needed[:5]))

    todo = queue.Queue()
    for i in range(lo, hi):
        todo.put(i)
    results = {}
    lock = threading.Lock()

    errors = []

    def worker(src, build):
        originals = {}
        try:
            while True:
                try:
                    i = todo.get_nowait()
                except queue.Empty:
                    break
                item = items[i]
                rel, no, line, mutant = item
                path = os.path.join(src, rel)
                if rel not in originals:
                    with open(path) as f:
                        originals[rel] = f.read()
                lines = originals[rel].splitlines(keepends=True)
                with open(path, "w") as f:
                    f.write("".join(lines[: no - 1]) + mutant + "".join(lines[no:]))
                t0 = time.time()
                kind, failed = check(build, graph, plan[rel], rel, per, timeout, t0)
                if kind == "survived" and equivalent_key(item) in known:
                    kind = "equivalent"
                with open(path, "w") as f:
                    f.write(originals[rel])
                r = {
                    "index": i,
                    "file": rel,
                    "line": no,
                    "diff": shown(item),
                    "outcome": kind,
                    "tests": len(plan[rel]),
                    "seconds": round(time.time() - t0, 2),
                }
                if failed:
                    r["caught_by"] = failed
                if kind == "equivalent":
                    r["reason"] = known[equivalent_key(item)]
                with lock:
                    results[i] = r
                    if kind == "survived":
                        print(shown(item), flush=True)
        except Exception as e:  # reported; the shard is then incomplete
            errors.append(f"{src}: {e!r}")
        finally:
            # The worker's copy goes back to the sources as they are.
            for rel, text in originals.items():
                with open(os.path.join(src, rel), "w") as f:
                    f.write(text)

    threads = [threading.Thread(target=worker, args=t, daemon=True) for t in trees]
    for t in threads:
        t.start()
    try:
        while any(t.is_alive() for t in threads):
            for t in threads:
                t.join(0.2)
    finally:
        doc["items"] = [results[i] for i in sorted(results)]
        counts = {}
        for r in doc["items"]:
            counts[r["outcome"]] = counts.get(r["outcome"], 0) + 1
        doc["counts"] = counts
        doc["survivors"] = [r["diff"] for r in doc["items"] if r["outcome"] == "survived"]
    for e in errors:
        print(f"mutate.sh: a worker failed: {e}", file=sys.stderr)
    return "complete" if len(results) == hi - lo and not errors else "failed"


def stages(graph, names, rel):
    """The entries in two stages: those of the mutated file's own folder first, whose
    executables are small and catch most mutations, then the rest."""
    folder = os.path.join(graph.src, os.path.dirname(rel))
    near = [n for n in names if any(graph.targets[e]["dir"] == folder for e in graph.tests[n])]
    far = [n for n in names if n not in near]
    return [s for s in (near, far) if s]


def check(build, graph, names, rel, jobs, timeout, t0):
    """The outcome of the mutation now in the tree and the entry that caught it."""
    if not names:
        rc = 0
    for stage in stages(graph, names, rel):
        exes = sorted({e for n in stage for e in graph.tests[n]})
        left = max(1, int(timeout - (time.time() - t0)))
        rc = common.quiet(
            ["cmake", "--build", build, "-j" + str(jobs), "--target", *exes], timeout=left
        )
        if rc is None:
            return "caught by timeout", "(build)"
        if rc != 0:
            return "did not compile", None
        left = max(1, int(timeout - (time.time() - t0)))
        verdict, failed = ctest(build, stage, jobs, left)
        if verdict == "fail":
            return "caught by a test", failed
        if verdict == "timeout":
            return "caught by timeout", failed
    return "survived", None


def parallel(cmds):
    """Runs the commands at once, their output discarded; their exit statuses."""
    procs = [
        subprocess.Popen(
            c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True
        )
        for c in cmds
    ]
    for p in procs:
        common._groups.add(p.pid)
    try:
        return [p.wait() for p in procs]
    finally:
        for p in procs:
            common._groups.discard(p.pid)


def ctest(build, names, jobs, timeout):
    """'pass', 'fail' or 'timeout' for the named entries, and the first that did not pass."""
    pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
    rc, out = common.run(
        [
            "ctest",
            "--test-dir",
            build,
            "-j" + str(jobs),
            "-R",
            pattern,
            "--stop-on-failure",
            "--timeout",
            str(timeout),
        ],
        timeout=timeout + 30,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    if rc is None:
        return "timeout", "(ctest)"
    return verdict(rc, out)


# One entry's line of ctest's report: the name, then its status after the dots ("Passed",
# "***Failed", "***Timeout", "***Exception: SegFault", "Subprocess aborted***Exception:", ...).
RESULT = re.compile(r"Test\s+#\d+: (\S+) \.+\s*(.*)")


def verdict(rc, out):
    """ctest's exit status and report as 'pass', 'fail' or 'timeout', and the first entry that
    did not pass ("(ctest)" when the report names none)."""
    if rc == 0:
        return "pass", None
    for m in RESULT.finditer(out or ""):
        status = m.group(2)
        if status.startswith("Passed") or "Skipped" in status:
            continue
        return ("timeout" if "Timeout" in status else "fail"), m.group(1)
    return "fail", "(ctest)"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
