#!/usr/bin/env bash
# Checks that the C++ sources are as clang-format (.clang-format) writes them and the Python tools
# as black (pyproject.toml) writes them; names every file that either would change and exits 1.
# With --fix, rewrites those files instead. CTest runs the check as "format".
#   scripts/format.sh [--fix] [PATH...]      (default: the whole tree)
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
for tool in clang-format black; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "format: $tool not found; run scripts/install-deps.sh" >&2
    exit 2
  fi
done
for p in "$@"; do
  if [ ! -e "$p" ]; then
    echo "format: no such file or folder: $p" >&2
    exit 2
  fi
done

# The project's files: those git knows of or would add, else every file outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z --cached --others --exclude-standard -- "$@"; }
else
  list() { find "${@:-.}" -path ./build -prune -o -type f -print0 | sed -z 's|^\./||'; }
fi
cpp=()
py=()
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue  # deleted but not yet committed
  case "$f" in
    *.cpp | *.h) cpp+=("$f") ;;
    *.py) py+=("$f") ;;
    *.*) ;;
    *) if head -c 64 "$f" | head -n 1 | grep -q '^#!.*python'; then py+=("$f"); fi ;;
  esac
done < <(list "$@")

status=0
if [ ${#cpp[@]} -gt 0 ]; then
  if [ "$fix" -eq 1 ]; then
    clang-format -i "${cpp[@]}"
  else
    # A file the formatter would change gets replacements; its own .clang-format may turn it off.
    changed="$(printf '%s\0' "${cpp[@]}" | xargs -0 -n 16 -P 4 sh -c '
      for f; do
        if clang-format --output-replacements-xml "$f" | grep -q "<replacement "; then echo "$f"; fi
      done' _ | sort)"
    if [ -n "$changed" ]; then
      echo "format: clang-format would change (scripts/format.sh --fix rewrites them):"
      echo "$changed" | sed 's/^/  /'
      status=1
    fi
  fi
fi
if [ ${#py[@]} -gt 0 ]; then
  if [ "$fix" -eq 1 ]; then
    black -q "${py[@]}"
  elif ! out="$(black --check "${py[@]}" 2>&1)"; then
    echo "format: black would change (scripts/format.sh --fix rewrites them):"
    echo "$out" | grep '^would reformat' | sed 's/^would reformat /  /'
    status=1
  fi
fi
if [ "$status" -eq 0 ] && [ "$fix" -eq 0 ]; then
  echo "format: ${#cpp[@]} C++ and ${#py[@]} Python files as formatted"
fi
exit "$status"
