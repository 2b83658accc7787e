#!/usr/bin/env bash
# Installs what is missing, builds the optimised and the sanitizer presets, runs clang-tidy over src/
# and every test under both, runs the threaded tests under ThreadSanitizer, then gives every fuzz
# target a short run (NUDGERLY_FUZZ_SECONDS, default 10 s each). A step that finds nothing to check
# fails. With NUDGERLY_PRUNE_BUILDS=1 (CI) each build folder but the default one is removed once its
# tests have run, so that no more than three take the disk at once.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== format =="
scripts/check-format.sh

prune() {
  if [ "${NUDGERLY_PRUNE_BUILDS:-0}" = 1 ]; then
    echo "== removing $1 =="
    rm -rf "$1"
  fi
}

status=0
# The four builds and their tests overlap: each build after the first runs beside the tests of the one
# before, whose programs wait on displays, servers and child processes and leave cores idle. A step in
# the background writes build/logs/<step>.log, printed whole once it has ended; a build that fails ends
# the run there.
mkdir -p build/logs
declare -A steps
begin() {
  local name=$1
  shift
  "$@" >"build/logs/${name}.log" 2>&1 &
  steps[$name]=$!
}
finish() {
  local name=$1 result=0
  wait "${steps[$name]}" || result=$?
  echo "== ${name} =="
  cat "build/logs/${name}.log"
  return "$result"
}
# A build beside tests runs at the lowest priority: it takes the cores the tests leave idle, and the
# tests' timing is theirs as on a machine doing nothing else.
build() {
  cmake --preset "$1" >/dev/null && nice -n 19 cmake --build --preset "$1"
}

echo "== default: configure and build =="
cmake --preset default >/dev/null
# clang-tidy (.clang-tidy) over src/ beside the build: it needs only the compile commands the configure
# step wrote. Any warning fails the run.
begin clang-tidy scripts/check-tidy.sh build/default
built=0
cmake --build --preset default || built=$?
finish clang-tidy || status=$?
[ "$built" -eq 0 ] || exit "$built"

begin asan-build build asan
echo "== default: tests =="
ctest --preset default || status=$?
finish asan-build

# ThreadSanitizer over the tests that run threads of the engine's own: core, state, modelpacks, the
# Messages scan (its chat list read in two ranges side by side), Gmail (its thread fetches and the
# sign-in's loopback listener), and platform's network and file code. Only those test programs are
# built (the tsan build preset).
begin tsan-build build tsan
echo "== asan: tests =="
ctest --preset asan || status=$?
prune build/asan
finish tsan-build

begin fuzz-build build fuzz
echo "== tsan: tests =="
ctest --preset tsan -L '^(core|state|modelpacks|sources/messages|sources/gmail)$' || status=$?
ctest --preset tsan -L '^platform$' \
  -R '^(DownloadResponseHeaders|DownloadTransfer|HttpClient|FileManager|FileSettingsStore|SettingsCoercion|SecretFileStore|VCardContactsStore)' ||
  status=$?
prune build/tsan
finish fuzz-build

echo "== fuzz: short run of every target =="
scripts/fuzz.sh "${NUDGERLY_FUZZ_SECONDS:-10}" || status=$?
prune build/fuzz
exit "$status"
