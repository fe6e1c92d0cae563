# Sourced by the scripts: the number of parallel build and test jobs, from JOBS (default: every
# core). A shared machine wants a limit.
jobs="${JOBS:-$(nproc)}"
case "$jobs" in
  ''|0|*[!0-9]*) echo "$(basename "$0"): JOBS must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
