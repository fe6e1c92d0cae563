#!/usr/bin/env bash
# How far every benchmark of chain_test's table is from its floor: runs the whole table RUNS
# times (default 5), each in a fresh process at the table's 1000 iterations, then
# chain_floors, which measures the steps each benchmark is made of and prints, per benchmark,
# the floor, its own iteration warm, the median of the runs, measured / floor and the
# allocations per iteration.
#
#   tools/bench/floors.sh [RUNS]
#
# JOBS=N limits the build's parallelism (default: every core). The records, the runs' output
# and the steps' figures stay in build/default/floors-work/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/jobs.sh"
runs="${1:-5}"
count RUNS "$runs"
{
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" --preset default
  cmake --build "$root/build/default" -j"$jobs" --target chain_test chain_floors
} >&2

work="$root/build/default/floors-work"
rm -rf "$work" && mkdir -p "$work"
records=()
for ((r = 1; r <= runs; r++)); do
  echo "floors.sh: run $r of $runs" >&2
  if ! "$root/build/default/engine/chain/chain_test" --gtest_filter=-* --benchmark_filter=. \
      --benchmark_min_time=1000x --benchmark_out="$work/measured.$r.json" \
      --benchmark_out_format=json >"$work/run.$r.log" 2>&1; then
    echo "floors.sh: run $r failed; the end of $work/run.$r.log:" >&2
    tail -n 5 "$work/run.$r.log" >&2
    exit 1
  fi
  records+=("$work/measured.$r.json")
done
rc=0
(IFS=,; exec "$root/build/default/tools/bench/floors/chain_floors" \
  --measured="${records[*]}" 2>"$work/steps.txt") || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "floors.sh: chain_floors failed; the end of $work/steps.txt:" >&2
  tail -n 5 "$work/steps.txt" >&2
fi
exit "$rc"
