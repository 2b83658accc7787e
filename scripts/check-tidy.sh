#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over every source of src/ with a build's compile commands, one file per
# processor at a time, and fails on any warning. Configure the build first.
# Usage: scripts/check-tidy.sh [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
commands="$build/clang-tidy"
mkdir -p "$commands"
# clang cannot read GCC's precompiled headers; every source includes what it uses without them.
sed -E 's# -include [^ ]*/cmake_pch\.hxx##g; s# -Winvalid-pch##g' "$build/compile_commands.json" \
  >"$commands/compile_commands.json"
run-clang-tidy -quiet -p "$commands" -j "${NUDGERLY_TIDY_JOBS:-$(nproc)}" "^$PWD/src/.*\.cpp$"
