#!/usr/bin/env bash
# Installs what is missing, builds the optimised and the sanitizer presets, runs clang-tidy over src/
# and every test under both, runs the threaded tests under ThreadSanitizer, then gives every fuzz
# target a short run (NUDGERLY_FUZZ_SECONDS, default 10 s each). A step that finds nothing to check
# fails. With NUDGERLY_PRUNE_BUILDS=1 (CI) each build folder but the default one is removed once its
# tests have run, so that the four never take the disk at once.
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
for preset in default asan; do
  echo "== ${preset}: configure and build =="
  cmake --preset "$preset" >/dev/null
  if [ "$preset" = default ]; then
    # clang-tidy (.clang-tidy) over src/ beside the build: it needs only the compile commands the
    # configure step wrote, and fills the cores the build leaves idle (the runtime's configure, the
    # links, the shaders). Any warning fails the run.
    scripts/check-tidy.sh build/default >build/default/clang-tidy.log 2>&1 &
    tidy=$!
  fi
  built=0
  cmake --build --preset "$preset" || built=$?
  if [ "$preset" = default ]; then
    echo "== clang-tidy: src/ =="
    wait "$tidy" || status=$?
    cat build/default/clang-tidy.log
  fi
  [ "$built" -eq 0 ] || exit "$built"
  echo "== ${preset}: tests =="
  ctest --preset "$preset" || status=$?
done
prune build/asan

# ThreadSanitizer over the tests that run threads of the engine's own: core, state, modelpacks, the
# Messages scan (its chat list read in two ranges side by side), Gmail (its thread fetches and the
# sign-in's loopback listener), and platform's network and file code. Only those test programs are
# built (the tsan build preset).
echo "== tsan: configure and build the threaded tests =="
cmake --preset tsan >/dev/null
cmake --build --preset tsan
echo "== tsan: tests =="
ctest --preset tsan -L '^(core|state|modelpacks|sources/messages|sources/gmail)$' || status=$?
ctest --preset tsan -L '^platform$' \
  -R '^(DownloadResponseHeaders|DownloadTransfer|HttpClient|FileManager|FileSettingsStore|SettingsCoercion|SecretFileStore|VCardContactsStore)' ||
  status=$?
prune build/tsan

echo "== fuzz: short run of every target =="
scripts/fuzz.sh "${NUDGERLY_FUZZ_SECONDS:-10}" || status=$?
prune build/fuzz
exit "$status"
