# Sourced by the scripts: the number of parallel build and test jobs, from JOBS (default: every
# core), and the check of the scripts' counts. A shared machine wants a limit.

# count NAME VALUE: exits with status 2 unless VALUE is a whole number above 0.
count() {
  case "$2" in
    ''|0|*[!0-9]*) echo "$(basename "$0"): $1 must be a whole number above 0, not '$2'" >&2; exit 2 ;;
  esac
}

jobs="${JOBS:-$(nproc)}"
count JOBS "$jobs"
