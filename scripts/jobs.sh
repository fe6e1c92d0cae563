# Sourced by the scripts: the number of parallel build and test jobs, from JOBS (default: every
# core), and the check of the scripts' counts. A shared machine wants a limit.

# count NAME VALUE [MAX]: exits with status 2 unless VALUE is a whole number from 1 to MAX
# (default 1000000), written without leading zeros (which the shell's arithmetic reads as octal).
# Compared by length first: a longer number would overflow that arithmetic.
count() {
  local max="${3:-1000000}"
  case "$2" in
    ''|0*|*[!0-9]*) echo "$(basename "$0"): $1 must be a whole number above 0 without leading zeros, not '$2'" >&2; exit 2 ;;
  esac
  if [ "${#2}" -gt "${#max}" ] || { [ "${#2}" -eq "${#max}" ] && [[ "$2" > "$max" ]]; }; then
    echo "$(basename "$0"): $1 must be at most $max, not '$2'" >&2; exit 2
  fi
}

jobs="${JOBS:-$(nproc)}"
count JOBS "$jobs"
