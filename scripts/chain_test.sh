#!/usr/bin/env bash
# Builds chain_test (optimised, with debug info) and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
{
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" --preset default
  cmake --build "$root/build/default" -j"$(nproc)" --target chain_test
} >&2
exec "$root/build/default/engine/chain/chain_test" "$@"
