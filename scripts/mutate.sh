#!/usr/bin/env bash
# A mutation run: applies, one at a time, each mutation of a small catalogue to the sources
# under PATH (C++ sources and headers, tests, fuzz targets and benchmarks left out), rebuilds
# incrementally, runs the tests, and prints each mutation that no test caught as a diff line
# with its place. The sources are restored after each mutation, and on any way out.
#
#   scripts/mutate.sh [PATH...]
#
# PATH defaults to the models and the libraries under them. The catalogue: comparison
# operators (== and != swapped, < and <= and > and >= moved by one), && and || swapped,
# integer constants one up and one down, a dropped statement, a negated if or while
# condition, a returned value replaced by the type's default. A mutation that does not
# compile counts as caught by the compiler.
#
# JOBS=N limits the build and test parallelism (default: every core). TESTS=REGEX runs only
# the CTest tests it matches (default: all of them), TARGETS="A B" builds only those targets
# (default: all; name at least the executables of TESTS). Mutations build in build/mutate, a
# default-preset build of its own. Exits non-zero when a mutation survived.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/jobs.sh"
if [ $# -eq 0 ]; then
  set -- engine/chain/models ids crypto platform/base58 math/set node/utils/bag log/level
fi
for p in "$@"; do
  [ -e "$root/$p" ] || [ -e "$p" ] || { echo "mutate.sh: no such path: $p" >&2; exit 2; }
done
build="$root/build/mutate"
{
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j"$jobs" ${TARGETS:+--target $TARGETS}
} >&2
ctest --test-dir "$build" -j"$jobs" -R "${TESTS:-.}" --timeout 300 >/dev/null ||
  { echo "mutate.sh: the tests fail before any mutation" >&2; exit 2; }

cd "$root"
exec python3 - "$build" "$jobs" "${TESTS:-.}" "${TARGETS:-}" "$@" <<'PYTHON'
import os, re, signal, subprocess, sys

build, jobs, tests, targets, paths = (sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].split(),
                                      sys.argv[5:])
BUILD = ["cmake", "--build", build, "-j" + jobs] + (["--target"] + targets if targets else [])
SKIP = re.compile(r"_(test|fuzz|bench)\.cpp$")

def sources():
    for p in paths:
        files = [p] if os.path.isfile(p) else [
            os.path.join(d, f) for d, _, fs in os.walk(p) for f in fs]
        for f in sorted(files):
            if f.endswith((".cpp", ".h")) and not SKIP.search(f):
                yield f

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

CMP = {" == ": " != ", " != ": " == ", " < ": " <= ", " <= ": " < ",
       " > ": " >= ", " >= ": " > ", " && ": " || ", " || ": " && "}
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
STATEMENT = re.compile(r"^\s*(?!return\b|case\b|break\b|continue\b|default\b|using\b|static_assert\b)"
                       r"[\w:.\->\[\]*&()+-]*(\(.*\)|\+\+|--| [-+*/|&]?= .*);\s*$")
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
                yield line[:a + m.start()] + new + line[a + m.end():]
        for m in NUMBER.finditer(part):
            n = int(m.group(1))
            for v in (n + 1, n - 1) if n > 0 else (n + 1,):
                yield line[:a + m.start()] + str(v) + line[a + m.end():]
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
            yield line[:m.end()] + "!(" + line[m.end():end] + ")" + line[end:]

def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode

current = None
def restore(*_):
    if current:
        path, text = current
        with open(path, "w") as f:
            f.write(text)
    sys.exit(130)
signal.signal(signal.SIGINT, restore)
signal.signal(signal.SIGTERM, restore)

counts = {"caught by a test": 0, "did not compile": 0, "survived": 0}
survivors = []
try:
    for path in sources():
        with open(path) as f:
            text = f.read()
        lines = text.splitlines(keepends=True)
        for no, line in enumerate(lines):
            for mutant in mutations(line):
                current = (path, text)
                with open(path, "w") as f:
                    f.write("".join(lines[:no]) + mutant + "".join(lines[no + 1:]))
                if run(BUILD) != 0:
                    kind = "did not compile"
                elif run(["ctest", "--test-dir", build, "-j" + jobs, "-R", tests,
                          "--stop-on-failure", "--timeout", "300"]) != 0:
                    kind = "caught by a test"
                else:
                    kind = "survived"
                    shown = f"{path}:{no + 1}: -{line.strip()}  +{mutant.strip() or '(dropped)'}"
                    survivors.append(shown)
                    print(shown, flush=True)
                counts[kind] += 1
                with open(path, "w") as f:
                    f.write(text)
                current = None
finally:
    if current:
        with open(current[0], "w") as f:
            f.write(current[1])
    # Leave the build as the sources are.
    run(BUILD)
print(f"mutate.sh: {sum(counts.values())} mutations: " +
      ", ".join(f"{v} {k}" for k, v in counts.items()), file=sys.stderr)
sys.exit(1 if survivors else 0)
PYTHON
