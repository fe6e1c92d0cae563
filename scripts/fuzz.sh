#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs each
# for a set time, starting from its committed seed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS is the time per target (default 60, at most a week; 0, which the fuzzer reads as no
# limit, is refused); with no TARGET every fuzz target runs. A fuzz
# target is whatever lcc_fuzz_target declared: its replay test names the seed corpus. Inputs the
# fuzzer adds and the crashing inputs it finds stay under the build folder, in fuzz-work/TARGET.
# BUILD_DIR picks the build folder (default build/fuzz, that of the "fuzz" preset); FUZZ_FLAGS
# adds libFuzzer options; JOBS=N limits the parallel build jobs (default: every core). Exits
# non-zero when any target failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/jobs.sh"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
count SECONDS "$seconds" 604800
build="${BUILD_DIR:-$root/build/fuzz}"

bash "$root/scripts/install-deps.sh" >&2
if [ "$build" = "$root/build/fuzz" ]; then
  cmake -S "$root" --preset fuzz >&2
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DLCC_FUZZ=ON -DLCC_SANITIZE=address,undefined >&2
fi

# The replay tests of CTest name the fuzz targets ("NAME_replay"), but CTest gives a test's
# command only once its executable is built: the targets are built before their commands are read.
replay_tests() {
  ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    if t["name"].endswith("_replay"):
        print(t["name"][:-len("_replay")], *t.get("command", []), sep="\t")
'
}

names=()
while IFS=$'\t' read -r name _; do names+=("$name"); done < <(replay_tests)
if [ $# -gt 0 ]; then
  for w in "$@"; do
    found=""
    for n in "${names[@]}"; do [ "$n" = "$w" ] && found=1; done
    [ -n "$found" ] || { echo "fuzz.sh: no fuzz target named '$w'" >&2; exit 2; }
  done
  names=("$@")
fi
[ ${#names[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets found in $build" >&2; exit 2; }

build_targets=()
for n in "${names[@]}"; do build_targets+=("$n" "${n}_replay"); done
cmake --build "$build" -j"$jobs" --target "${build_targets[@]}" >&2

# name, fuzzer executable and seed corpus of every selected target, from "NAME_replay EXE_replay
# CORPUS".
targets=()
while IFS=$'\t' read -r name exe corpus; do
  for n in "${names[@]}"; do
    if [ "$n" = "$name" ]; then
      [ "${exe:-}" != "${exe%_replay}" ] && [ -n "${corpus:-}" ] ||
        { echo "fuzz.sh: CTest has no replay command for $name" >&2; exit 2; }
      targets+=("$name"$'\t'"${exe%_replay}"$'\t'"$corpus")
    fi
  done
done < <(replay_tests)

failed=0
summary=()
for t in "${targets[@]}"; do
  IFS=$'\t' read -r name exe corpus <<<"$t"
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "fuzz.sh: $name for ${seconds}s (log: $work/log.txt)" >&2
  # A slow input is a failure too: no decoder should take seconds on a few kilobytes.
  # shellcheck disable=SC2086
  if "$exe" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$work/artifacts/" ${FUZZ_FLAGS:-} "$work/corpus" "$corpus" \
       >"$work/log.txt" 2>&1; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' || true)"
    summary+=("$name: ok, ${runs:-?} inputs in ${seconds}s")
  else
    failed=1
    summary+=("$name: FAILED, see $work/log.txt and $work/artifacts/")
    tail -n 30 "$work/log.txt" >&2
  fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
