#!/usr/bin/env bash
# Refuses a C++ file of the tree that differs from the house style (.clang-format), naming each place;
# and fails when the tree has no C++ file, as a run that checked nothing proves nothing.
# Usage: scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h')
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: no C++ file in $PWD" >&2
  exit 1
fi
clang-format --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files"
