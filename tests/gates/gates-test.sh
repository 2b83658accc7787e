#!/usr/bin/env bash
# The gates of scripts/test.sh check what they are given wherever the checkout lies, and fail when they
# are given nothing: each runs here on a tiny tree in a folder whose path holds "+", a space and
# brackets, as a regular expression or a word split would take them.
# Usage: gates-test.sh <source root> <work folder>
set -euo pipefail
source_root=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
tree="$work/c++ tree (1)"
mkdir -p "$tree/scripts" "$tree/src/core" "$tree/build" "$tree/fuzz"
cp "$source_root/scripts/check-tidy.sh" "$source_root/scripts/check-format.sh" "$source_root/scripts/fuzz.sh" \
  "$tree/scripts/"
cp "$source_root/.clang-tidy" "$source_root/.clang-format" "$tree/"
failures=0

# Runs a gate in the tree, expecting it to pass (0) or fail (1), with a line its output must hold.
expect() {
  local outcome=$1 line=$2
  shift 2
  local output status=0
  output=$(cd "$tree" && "$@" 2>&1) || status=$?
  if { [ "$outcome" = pass ] && [ "$status" -ne 0 ]; } || { [ "$outcome" = fail ] && [ "$status" -eq 0 ]; } ||
    ! grep -qF -- "$line" <<<"$output"; then
    echo "FAILED: $* was to $outcome saying \"$line\"; it exited $status:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  else
    echo "ok: $* (${outcome}): $line"
  fi
}

# clang-tidy: a use after a move is found in a source of src/, a clean source passes, and a build that
# compiles no source of src/ fails.
source_file="$tree/src/core/Planted.cpp"
write_commands() {
  printf '[{"directory": "%s", "file": "%s", "command": "clang++ -std=c++20 -c \\"%s\\""}]\n' \
    "$tree/build" "$1" "$1" >"$tree/build/compile_commands.json"
}
cat >"$source_file" <<'CPP'
#include <utility>

struct Text {
    Text() = default;
    Text(Text&& other) noexcept : size(std::exchange(other.size, 0)) {}
    int size = 1;
};

int planted() {
    Text text;
    Text other = std::move(text);
    return text.size + other.size;
}
CPP
write_commands "$source_file"
expect fail "bugprone-use-after-move" scripts/check-tidy.sh build
sed -i 's/return text.size + other.size;/return other.size;/' "$source_file"
expect pass "clang-tidy: 1 sources of src/" scripts/check-tidy.sh build
write_commands "$tree/elsewhere.cpp"
expect fail "compiles no source" scripts/check-tidy.sh build

# clang-format: a file out of style is named, a tree in style passes, and a tree without C++ fails.
git -C "$tree" init -q
printf 'int   planted( ) {return 0;}\n' >"$tree/src/core/Style.cpp"
git -C "$tree" add src/core/Style.cpp
expect fail "Style.cpp" scripts/check-format.sh
printf 'int planted() {\n    return 0;\n}\n' >"$tree/src/core/Style.cpp"
expect pass "clang-format: 1 files" scripts/check-format.sh
git -C "$tree" rm -q -f --cached src/core/Style.cpp
expect fail "no C++ file" scripts/check-format.sh

# fuzz: a tree without fuzz targets fails before building anything.
expect fail "no fuzz target" scripts/fuzz.sh 1

[ "$failures" -eq 0 ]
