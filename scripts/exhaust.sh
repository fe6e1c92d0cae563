#!/usr/bin/env bash
# Runs the explorer's exhaustive mode deeper than CTest does: every history of up to DEPTH
# steps of each model over its small configuration. The first two levels are walked breadth
# first with states deduplicated; each history left there is then walked on with a state set
# of its own, so that the walk splits into pieces that add up. Prints, per model, the histories
# run and the states counted; a counterexample is written as a scenario file and printed.
#
#   scripts/exhaust.sh [DEPTH] [--shard=I/N] [--out=RESULT.json]
#
# DEPTH defaults to 6. Each level costs several times the one before. --shard=I/N (or
# GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS) walks the I-th of N parts: the histories left at
# the second level are dealt out in turn. JOBS=N limits the build and the pieces run at once
# (default: every core, at most 8). Exits 1 when a model broke, 2 for a bad command line or a
# run cut short.
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")" && pwd)/campaign/explore.py" exhaust "$@"
