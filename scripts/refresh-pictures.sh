#!/usr/bin/env bash
# Refreshes the committed pictures in docs/ from the current code, overwriting them (and the
# record each is drawn from); commit them with the change that moved them. The docs' own
# commands draw into the build folder instead and never touch these.
#
#   scripts/refresh-pictures.sh [costs] [concurrency]
#
# costs: docs/costs.json and docs/costs.svg, the whole table at 1000 iterations, 5 repetitions.
# concurrency: docs/concurrent-profile.svg, the concurrent benchmark's call graph from a CPU
# profile of 3000 iterations, and docs/concurrent-cpus.svg, its time against the CPUs the
# process may use (1, 2, 4, ... up to all of them). Without arguments, both.
# JOBS=N limits the parallel build jobs (default: every core). The intermediate files stay in
# build/default/pictures/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/jobs.sh"
[ $# -gt 0 ] || set -- costs concurrency
for what in "$@"; do
  case "$what" in
    costs|concurrency) ;;
    *) echo "refresh-pictures.sh: no picture set named '$what' (costs, concurrency)" >&2; exit 2 ;;
  esac
done

build="$root/build/default"
{
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" --preset default
  cmake --build "$build" -j"$jobs" --target chain_test
} >&2
exe="$build/engine/chain/chain_test"
work="$build/pictures"
mkdir -p "$work"

# CPU counts the process may use: the powers of two below that count, and the count itself.
cpu_counts() {
  local n i list=""
  n="$(nproc)"
  for ((i = 1; i < n; i *= 2)); do list+="$i,"; done
  echo "$list$n"
}

for what in "$@"; do
  case "$what" in
    costs)
      echo "refresh-pictures.sh: overwriting docs/costs.json and docs/costs.svg" >&2
      "$exe" --gtest_filter=-* --benchmark_filter=. --benchmark_min_time=1000x \
        --benchmark_repetitions=5 --benchmark_out="$work/costs.json" \
        --benchmark_out_format=json >&2
      "$root/tools/bench/benchplot" "$work/costs.json" "$work/costs.svg"
      cp "$work/costs.json" "$work/costs.svg" "$root/docs/"
      ;;
    concurrency)
      echo "refresh-pictures.sh: overwriting docs/concurrent-profile.svg and docs/concurrent-cpus.svg" >&2
      filter='^BenchmarkConcurrentBlockOperations$'
      "$exe" --gtest_filter=-* --benchmark_filter="$filter" --benchmark_min_time=3000x \
        --cpuprofile="$work/cc.prof" >&2
      google-pprof --svg --nodecount=40 "$exe" "$work/cc.prof" >"$work/concurrent-profile.svg"
      "$exe" --gtest_filter=-* --benchmark_filter="$filter" --benchmark_min_time=100x \
        --benchmark_repetitions=5 --cpu="$(cpu_counts)" --benchmark_out="$work/concurrent-cpus.json" \
        --benchmark_out_format=json >&2
      "$root/tools/bench/benchplot" "$work/concurrent-cpus.json" "$work/concurrent-cpus.svg"
      cp "$work/concurrent-profile.svg" "$work/concurrent-cpus.svg" "$root/docs/"
      ;;
  esac
done
echo "refresh-pictures.sh: done; review and commit the pictures in docs/" >&2
