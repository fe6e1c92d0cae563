#!/usr/bin/env bash
# A mutation run: applies, one at a time, each mutation of a small catalogue to the sources
# under PATH (C++ sources and headers; tests, fuzz targets and benchmarks left out), each in a
# copy of the project of its own under build/mutate (the checkout is only read), rebuilds, runs
# the CTest entries whose executables link the mutated file's target, and prints each mutation
# that no test caught as a diff line with its place.
#
#   scripts/mutate.sh [--shard=I/N] [--out=RESULT.json] [--workers=N] [--timeout=SECONDS]
#                     [--all-tests] [--list] [--work=DIR] [PATH...]
#
# PATH (inside the project) defaults to the models and the libraries under them. The catalogue:
# comparison operators (== and != swapped, < and <= and > and >= moved by one), && and ||
# swapped, integer constants one up and one down, a dropped statement, a negated if or while
# condition, a returned value replaced by the type's default. A mutation that does not compile
# counts as caught by the compiler; one whose build or tests outlive --timeout (default 300 s)
# as caught by timeout. Mutations listed in scripts/campaign/equivalent-mutants.txt are reported
# as equivalent, not as survivors.
#
# --shard=I/N (or GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS) runs the I-th of N slices of the
# catalogue; --out writes the shard's result for scripts/campaign/merge; --work puts the
# copies and their builds in DIR (default build/mutate). --list prints the
# shard's mutations and stops. --all-tests runs every CTest entry (but the README test) after
# each mutation. JOBS=N is the parallelism shared by the workers (default: every core);
# --workers defaults to min(JOBS, 4). TESTS=REGEX narrows the CTest entries.
# Exit: 0 when every mutation was caught, 1 when one survived, 2 for a bad command line, a
# project that fails before any mutation, or a run cut short.
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")" && pwd)/campaign/mutate.py" "$@"
