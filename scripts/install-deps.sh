#!/usr/bin/env bash
# Installs, from Debian's archive, everything the build and the tests need.
# Idempotent: packages already present are left alone and nothing is fetched.
set -euo pipefail

packages=(
  cmake g++ make
  clang libclang-rt-14-dev          # fuzzers and sanitizer builds
  libgtest-dev libgmock-dev         # test runner and assertions
  libbenchmark-dev                  # benchmark runner
  librapidcheck-dev                 # property-based exploration, with its GoogleTest header
  libssl-dev                        # SHA-256
  nlohmann-json3-dev                # JSON reader and writer
  libabsl-dev                       # hash maps and sets
  libgcc-12-dev                     # libbacktrace
  libmimalloc-dev                   # alternative allocator, measured against glibc's
  libre2-dev pkg-config             # filters matched in linear time
  libgoogle-perftools-dev           # the CPU profiler of --cpuprofile
  google-perftools                  # google-pprof, the profiles' viewer
  graphviz                          # the viewer's call graphs (google-pprof --svg)
  python3 python3-matplotlib        # benchmark comparison and plotting tools
  python3-scipy                     # the comparison's rank tests
  clang-tidy                        # static analysis (scripts/tidy.sh)
  clang-format black                # the format check (scripts/format.sh, CTest's format)
  gcovr                             # the coverage report (scripts/coverage.sh)
  linux-perf                        # perf, the sampling profiler of docs/concurrency.md
  file                              # google-pprof reads the executable's type with it
  libc6-dbg                         # the C library's frames named by google-pprof --lines
  slurm-wlm munge                   # the campaigns' one-node cluster test (campaign_slurm)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
# apt and dpkg print hundreds of lines even when asked to be quiet: kept in a log, shown on failure.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! $sudo apt-get update -qq >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: apt-get update failed; is Debian's archive reachable?" >&2; exit 1
fi
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: apt-get install failed for: ${missing[*]}" >&2; exit 1
fi
echo "install-deps: done"
