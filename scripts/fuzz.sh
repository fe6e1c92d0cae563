#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs
# each, starting from its committed seed corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   scripts/fuzz.sh --runs=INPUTS [--seeds=K] [--seed_base=B] [--shard=I/N]
#                   [--out=RESULT.json] [TARGET...]
#
# SECONDS is the time per target (default 60, at most a week). With --runs the work is fixed:
# each target runs K times (default 1) with seeds B.. (default 1), each for INPUTS inputs, and
# --shard=I/N (or GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS) runs the I-th of N slices of those
# runs; --out writes the result for scripts/campaign/merge. A fuzz target is whatever
# lcc_fuzz_target declared: its replay test names the seed corpus. Each run keeps its inputs,
# crashing inputs and log under the build folder, in fuzz-work/TARGET/seed-S. BUILD_DIR picks
# the build folder (default build/fuzz, that of the "fuzz" preset); FUZZ_FLAGS adds libFuzzer
# -name=value options; JOBS=N limits the parallel build jobs (default: every core). A run that
# fails, or that ran no input, fails the target. Exits 1 when a target failed, 2 for a bad
# command line or a run cut short.
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")" && pwd)/campaign/fuzz.py" "$@"
