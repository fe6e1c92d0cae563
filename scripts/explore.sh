#!/usr/bin/env bash
# Runs the explorer (build/default/engine/chain/explore/chain_explore) for a time budget on
# every core, each batch of histories with a fresh seed, and reports how many histories each
# property tried and every counterexample found.
#
#   scripts/explore.sh [MINUTES]
#
# MINUTES is the whole budget (default 10, at most a week). JOBS=N limits the build's
# parallelism and the explorer processes run at once (default: all cores); WORKERS=N runs fewer
# of them (at most JOBS).
# Each counterexample's log (seed, shrunk history, reproduce string) is kept under
# build/default/explore-work/; it replays with the RC_PARAMS line printed beside it.
# Exits non-zero when any property failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/jobs.sh"
minutes="${1:-10}"
count MINUTES "$minutes" 10080
workers="${WORKERS:-$jobs}"
count WORKERS "$workers"
[ "$workers" -le "$jobs" ] || workers=$jobs

{
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" --preset default
  cmake --build "$root/build/default" -j"$jobs" --target chain_explore
} >&2
exe="$root/build/default/engine/chain/explore/chain_explore"
# The random properties are the tests named after the histories they run.
mapfile -t props < <("$exe" --gtest_list_tests --gtest_filter='*Histories*' |
                     awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}')
[ ${#props[@]} -gt 0 ] || { echo "explore.sh: no properties found in $exe" >&2; exit 2; }

work="$root/build/default/explore-work/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$work"
deadline=$(( $(date +%s) + minutes * 60 ))
echo "explore.sh: ${#props[@]} properties, $workers workers, ${minutes} min (work: $work)" >&2

# One worker: batches of growing size until the deadline, each with a fresh seed. Writes
# "PROPERTY HISTORIES" per finished batch and "PROPERTY FAIL SEED COUNT LOG" per failure.
worker() {
  local w=$1 i=$1 batch
  local -A size
  for p in "${props[@]}"; do size[$p]=200; done
  while :; do
    local now left p seed start took log rc
    now=$(date +%s); left=$(( deadline - now ))
    [ "$left" -gt 0 ] || break
    p="${props[$(( i % ${#props[@]} ))]}"; i=$(( i + 1 ))
    batch=${size[$p]}
    seed=$(od -An -N8 -tu8 /dev/urandom | tr -d ' ')
    log="$work/$p.$seed.log"
    start=$(date +%s)
    rc=0
    RC_PARAMS="seed=$seed max_success=$batch" timeout "$left" "$exe" --gtest_filter="$p" \
      >"$log" 2>&1 || rc=$?
    took=$(( $(date +%s) - start ))
    if [ "$rc" -eq 0 ]; then
      echo "$p $batch" >>"$work/worker-$w.txt"
      rm -f "$log"
      # Batches of a few seconds: long enough to cost little start-up, short enough to stop
      # close to the deadline.
      [ "$took" -lt 3 ] && [ "$batch" -lt 200000 ] && size[$p]=$(( batch * 2 ))
    elif [ "$rc" -eq 124 ]; then
      rm -f "$log"  # cut off by the deadline; its histories are not counted
      break
    else
      local tried
      tried=$(grep -o 'Falsifiable after [0-9]* tests' "$log" | grep -o '[0-9]*' || echo 0)
      echo "$p FAIL $seed $batch $log $(( tried ))" >>"$work/worker-$w.txt"
    fi
  done
}

for (( w = 0; w < workers; w++ )); do worker "$w" & done
wait

cat "$work"/worker-*.txt 2>/dev/null >"$work/results.txt" || true
failed=0
printf '%-70s %12s %s\n' property histories counterexamples
for p in "${props[@]}"; do
  total=$(awk -v p="$p" '$1 == p && $2 != "FAIL" {s += $2} $1 == p && $2 == "FAIL" {s += $6 + 1} END {print s + 0}' "$work/results.txt")
  fails=$(awk -v p="$p" '$1 == p && $2 == "FAIL"' "$work/results.txt" | wc -l)
  printf '%-70s %12s %s\n' "$p" "$total" "$fails"
done
while read -r p kind seed batch log _; do
  [ "$kind" = FAIL ] || continue
  failed=1
  echo
  echo "counterexample of $p (seed $seed), replay with:"
  echo "  RC_PARAMS=\"seed=$seed max_success=$batch\" $exe --gtest_filter=$p"
  sed -n '/Falsifiable/,/FAILED  \]/p' "$log" | grep -v '^$' | sed 's/^/  /'
  grep -A1 'To reproduce' "$log" | tail -n 1 | sed 's/^/  or: /'
done <"$work/results.txt"
exit "$failed"
