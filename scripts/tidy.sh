#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the project's own sources, or only on the files
# and folders given, in parallel (JOBS), and exits non-zero on any finding. A folder or a header
# selects the sources of the default build that sit in it (or beside it); findings are reported
# only in the given paths, so that each owner can check their own files.
#   scripts/tidy.sh                       the whole tree
#   scripts/tidy.sh log platform/rwlock   two folders
#   scripts/tidy.sh ids/id.cpp ids/id.h   one source and one header
# The compile commands come from the default preset's build folder (BUILD, default
# build/default), configured first when it has none.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/jobs.sh
build="${BUILD:-build/default}"

if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: clang-tidy not found; run scripts/install-deps.sh" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  if [ -n "${BUILD:-}" ]; then
    echo "tidy: $build/compile_commands.json not found" >&2
    exit 2
  fi
  cmake --preset default >/dev/null
fi

# The given paths, relative to the root; every one must exist inside the tree.
paths=()
for p in "$@"; do
  if [ ! -e "$p" ]; then
    echo "tidy: no such file or folder: $p" >&2
    exit 2
  fi
  abs="$(realpath "$p")"
  case "$abs/" in
    "$root"/*) ;;
    *) echo "tidy: not inside the project: $p" >&2; exit 2 ;;
  esac
  rel="${abs#"$root"}"
  paths+=("${rel#/}")
done

# The translation units to analyse, and the regular expression of the files to report on.
units="$(mktemp)"
trap 'rm -f "$units"' EXIT
"${PYTHON:-python3}" - "$root" "$build/compile_commands.json" "${paths[@]}" >"$units" <<'PY'
import json, os, re, sys
root, db, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
build = os.path.realpath(os.path.dirname(db))
# A header stands for the sources of its folder; a source for itself; a folder for all below it.
scopes = []
for p in paths:
    full = os.path.join(root, p)
    if os.path.isdir(full):
        scopes.append((full.rstrip("/") + "/", True))
    elif p.endswith((".h", ".hpp")):
        scopes.append((os.path.dirname(full) + "/", False))
    else:
        scopes.append((full, False))
def selected(f):
    if f.startswith(build + "/") or not f.startswith(root + "/"):
        return False
    if not scopes:
        return True
    for s, deep in scopes:
        if f == s or (f.startswith(s) and (deep or "/" not in f[len(s):])):
            return True
    return False
files = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(db))})
units = [f for f in files if selected(f)]
if paths:
    report = "|".join(re.escape(os.path.join(root, p)) for p in paths)
else:
    tops = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))
                  and not d.startswith(".") and os.path.realpath(os.path.join(root, d)) != build
                  and d != "build")
    report = "|".join(re.escape(os.path.join(root, d) + "/") for d in tops)
print("^(" + report + ")")
print("\n".join(units))
PY
filter="$(head -n1 "$units")"
sed -i 1d "$units"
if [ ! -s "$units" ]; then
  echo "tidy: no compiled source under ${*:-the tree} in $build/compile_commands.json" >&2
  exit 2
fi

# One clang-tidy per unit, JOBS at a time; each one's findings are printed whole. clang 14 needs
# sized deallocation asked for (g++ has it on in C++14 and later).
log="$(mktemp -d)"
trap 'rm -f "$units"; rm -rf "$log"' EXIT
export build filter log
status=0
xargs -P "$jobs" -I{} sh -c '
  out="$log/$(echo "$1" | tr / _)"
  if ! clang-tidy -p "$build" --quiet --header-filter="$filter" --extra-arg=-fsized-deallocation \
      "$1" >"$out" 2>"$out.err"; then
    # Leaves out the count of the warnings that were filtered out.
    cat "$out" && grep -Ev "^[0-9]+ (warning|error)s? (and [0-9]+ errors? )?generated\.$" "$out.err"
    exit 1
  fi' _ {} <"$units" || status=1
n="$(wc -l <"$units")"
if [ "$status" -ne 0 ]; then
  echo "tidy: findings in the $n sources checked (above)" >&2
  exit 1
fi
echo "tidy: $n sources, no findings"
