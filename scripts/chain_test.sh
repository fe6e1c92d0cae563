#!/usr/bin/env bash
# Builds chain_test (optimised, with debug info) and runs it with the given arguments.
# JOBS=N limits the parallel build jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/jobs.sh"
{
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" --preset default
  cmake --build "$root/build/default" -j"$jobs" --target chain_test
} >&2
exec "$root/build/default/engine/chain/chain_test" "$@"
