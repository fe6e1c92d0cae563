#!/usr/bin/env bash
# Runs the explorer (build/default/engine/chain/explore/chain_explore) on random histories and
# reports how many histories each property tried and every counterexample found, written as a
# scenario file, with the line that replays it.
#
#   scripts/explore.sh [MINUTES]
#   scripts/explore.sh --seeds=COUNT [--seed_base=B] [--batch=HISTORIES] [--shard=I/N]
#                      [--out=RESULT.json]
#
# With MINUTES (default 10, at most a week) fresh seeds run until the budget is spent; a batch
# cut off by the deadline is not counted. With --seeds the work is fixed: batch k (0..COUNT-1)
# runs property k mod P with seed B+k (B defaults to 1) for HISTORIES histories (default 200),
# and --shard=I/N (or GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS) runs the I-th of N slices of
# the batches; --out writes the result for scripts/campaign/merge. JOBS=N limits the build and
# the explorer processes run at once (default: every core); WORKERS=N runs fewer of them.
# Logs and counterexamples are kept under build/default/explore-work/. Exits 1 when a property
# failed, 2 for a bad command line or a run cut short.
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")" && pwd)/campaign/explore.py" explore "$@"
