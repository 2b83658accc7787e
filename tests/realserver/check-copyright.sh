#!/usr/bin/env bash
# Fails unless the package's copyright file names every source file of the model runtime that carries
# a licence notice (in the file or in a licence file beside it), and every holder such a notice names. The files are the ones the runtime's
# compiler read, from the build's dependency log, less those only llama-quantize (not shipped) reads.
# Usage: check-copyright.sh <runtime build folder> <llama.cpp source folder> <copyright file>
set -euo pipefail
build=$1
source=$(realpath "$2")
copyright=$3

mapfile -t files < <(ninja -C "$build" -t deps |
  awk '/^[^ ]/ { shipped = ($0 !~ /tools\/quantize\//) } /^    / && shipped { sub(/^ +/, ""); print }' |
  sort -u | (cd "$build" && xargs -d '\n' realpath -m) | grep "^$source/" | sort -u)
if [ "${#files[@]}" -eq 0 ]; then
  echo "no source file of $source in the dependency log of $build" >&2
  exit 1
fi

status=0
noticed=0
for file in "${files[@]}"; do
  # Notices, not the licence texts that mention copyright; a vendored folder's licence file speaks
  # for the files beside it.
  licences=()
  if [ "$(dirname "$file")" != "$source" ]; then
    mapfile -t licences < <(find "$(dirname "$file")" -maxdepth 1 -name 'LICENSE*')
  fi
  notices=$(cat "$file" "${licences[@]}" | grep -iE 'copyright|public domain|unlicense|SPDX-License-Identifier|MIT License' |
    grep -viE 'copyright (notice|holder|interest|law)|copyright_|_copyright|info_copyright|"ICOP"|public domain sample|public domain\)' || true)
  [ -n "$notices" ] || continue
  noticed=$((noticed + 1))
  relative=${file#"$source"/}
  if ! grep -qF "$relative" "$copyright"; then
    echo "$relative carries a licence notice the copyright file does not name:" >&2
    echo "$notices" | head -3 >&2
    status=1
  fi
  while read -r holder; do
    [ -n "$holder" ] || continue
    if ! grep -qF "$holder" "$copyright"; then
      echo "$relative: the copyright file does not name $holder" >&2
      status=1
    fi
  done < <(echo "$notices" | sed -nE \
    -e 's/.*Copyright(Text:)? *(\([cC]\) *)?[0-9]{4}( *- *[0-9]{4})?,? +([^<.]*[^<. ]).*/\4/p' |
    grep -vE '^(and|by|the)$' | sort -u)
done
[ "$status" -eq 0 ] && echo "$noticed of ${#files[@]} compiled sources carry notices; the copyright file names them all"
exit "$status"
