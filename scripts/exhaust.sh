#!/usr/bin/env bash
# Runs the explorer's exhaustive mode deeper than CTest does: every history of up to DEPTH
# steps of each model over its small configuration, breadth first, states deduplicated. Prints,
# per model, the depth reached, the histories run, the distinct states and the time; a
# counterexample found is a shortest one and is printed with what broke.
#
#   scripts/exhaust.sh [DEPTH]
#
# DEPTH defaults to 6 (about a minute and a half in all, optimised). Each level costs several
# times the one before. JOBS=N limits the build's parallelism (default: all cores). Exits
# non-zero when a model broke.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/jobs.sh"
depth="${1:-6}"
count DEPTH "$depth"
{
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" --preset default
  cmake --build "$root/build/default" -j"$jobs" --target chain_explore
} >&2
EXPLORE_DEPTH="$depth" "$root/build/default/engine/chain/explore/chain_explore" \
  --gtest_filter='*EveryShortHistory*' --gtest_brief=1
