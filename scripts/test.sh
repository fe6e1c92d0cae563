#!/usr/bin/env bash
# Builds everything with the given preset (default: "default") and runs every test under CTest.
# JOBS=N limits the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
preset="${1:-default}"
bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j"$jobs"
ctest --preset "$preset" -j"$jobs"
