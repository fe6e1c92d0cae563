#!/usr/bin/env bash
# A picture of which lines and branches of the libraries the tests run: builds with the coverage
# preset (g++ --coverage, lightly optimised), runs CTest, writes an HTML report and prints one line per
# library. Tests, fixtures, mains and tools are left out of the figures. Not a gate: no threshold.
#   scripts/coverage.sh            then open build/coverage/report/index.html in a browser
# JOBS=N limits the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/install-deps.sh >/dev/null
build=build/coverage
report="$build/report"

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j"$jobs"
# Counters from an earlier run would add up with this one's.
find "$build" -name '*.gcda' -delete
# The README's commands build and run the default preset, not this one.
ctest --preset coverage -j"$jobs" -E '^readme_commands$' || echo "coverage: some tests failed; their lines count as they ran" >&2

# The libraries' own files: each package library's sources and the headers beside them.
files="$(mktemp)"
trap 'rm -f "$files"' EXIT
"${PYTHON:-python3}" - "$build/layering.json" >"$files" <<'PY'
import glob, json, os, sys
layering = json.load(open(sys.argv[1]))
root = layering["root"]
for t in layering["targets"]:
    if not t["package"]:
        continue
    folder = os.path.relpath(t["dir"], root)
    own = [os.path.relpath(s, root) for s in t["SOURCES"] if s.endswith(".cpp")]
    headers = [
        os.path.relpath(h, root)
        for h in glob.glob(os.path.join(t["dir"], "*.h"))
        if not os.path.basename(h).endswith(("_test.h", "_fixture.h"))
    ]
    for f in own + headers:
        print(folder + "\t" + f)
PY

mkdir -p "$report"
filters=()
while IFS=$'\t' read -r _ f; do filters+=(--filter "^$(printf '%s' "$f" | sed 's/[.[\*^$()+?{|]/\\&/g')\$"); done <"$files"
# gcov's complaints about the sources that tests name with #line (which do not exist) go to a log.
if ! gcovr --root . --object-directory "$build" "${filters[@]}" \
  --exclude-throw-branches --exclude-unreachable-branches -j "$jobs" \
  --html-details "$report/index.html" --json-summary "$report/summary.json" \
  --html-title "Library coverage" >/dev/null 2>"$report/gcovr.log"; then
  cat "$report/gcovr.log" >&2
  exit 1
fi

# One line per library folder.
"${PYTHON:-python3}" - "$files" "$report/summary.json" <<'PY'
import collections, json, sys
folder_of = dict(reversed(line.rstrip("\n").split("\t")) for line in open(sys.argv[1]))
sums = collections.defaultdict(lambda: [0, 0, 0, 0])
for f in json.load(open(sys.argv[2]))["files"]:
    s = sums[folder_of.get(f["filename"], "?")]
    s[0] += f["line_covered"]
    s[1] += f["line_total"]
    s[2] += f["branch_covered"]
    s[3] += f["branch_total"]
def pct(a, b):
    return f"{100 * a / b:5.1f}%" if b else "    -"
width = max(len(k) for k in sums)
for folder in sorted(sums):
    lc, lt, bc, bt = sums[folder]
    print(f"{folder:<{width}}  lines {pct(lc, lt)} ({lc}/{lt})  branches {pct(bc, bt)} ({bc}/{bt})")
PY
echo "coverage: report in $report/index.html"
