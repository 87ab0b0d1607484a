#!/usr/bin/env bash
# Checks that every C++ file of the project is laid out as .clang-format says (clang-format 14,
# Debian 12's); prints the files that differ. Exits non-zero when any does.
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench tools -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over all files; clang-format names each place that differs.
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "Some files are not laid out as .clang-format says; scripts/check-format.sh --fix lays them out." >&2
  exit 1
fi
