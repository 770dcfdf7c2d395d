#!/usr/bin/env bash
# Formats the C++ files (src, tests, bench, fuzz) by .clang-format, in place; with --check, changes
# nothing and fails, naming each line that differs, when any file is not formatted.
# Usage: scripts/format.sh [--check]        Needs clang-format 14 (scripts/deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cc' -o -name '*.h' \) | sort)
case ${1:-} in
  --check) clang-format --dry-run --Werror "${files[@]}" ;;
  "") clang-format -i "${files[@]}" ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
