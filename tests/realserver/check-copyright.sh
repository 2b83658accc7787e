#!/usr/bin/env bash
# Fails unless the package's copyright file names every source file of the model runtime that carries
# a licence notice (in the file or in a licence file beside it), and every holder such a notice names.
# The files are the ones the runtime's compiler read, from the build's dependency log, less those only
# llama-quantize (not shipped) reads; one grep reads them all.
# Usage: check-copyright.sh <runtime build folder> <llama.cpp source folder> <copyright file>
set -euo pipefail
build=$1
source=$(realpath "$2")
copyright=$(<"$3")

mapfile -t files < <(ninja -C "$build" -t deps |
  awk '/^[^ ]/ { shipped = ($0 !~ /tools\/quantize\//) } /^    / && shipped { sub(/^ +/, ""); print }' |
  sort -u | (cd "$build" && xargs -d '\n' realpath -m) | grep "^$source/" | sort -u)
if [ "${#files[@]}" -eq 0 ]; then
  echo "no source file of $source in the dependency log of $build" >&2
  exit 1
fi

# A vendored folder's licence file speaks for the files beside it (the source root's, for none).
declare -A licences=()
mapfile -t folders < <(printf '%s\n' "${files[@]}" | sed 's#/[^/]*$##' | sort -u | grep -vxF "$source" || true)
licence_files=()
if [ "${#folders[@]}" -gt 0 ]; then
  mapfile -t licence_files < <(find "${folders[@]}" -maxdepth 1 -name 'LICENSE*')
fi
for licence in "${licence_files[@]}"; do
  licences[${licence%/*}]+="$licence"$'\n'
done

# Notices, not the licence texts that mention copyright: each file's notice lines and the holders
# they name, by file.
exclusions='copyright (notice|holder|interest|law)|copyright_|_copyright|info_copyright|"icop"|public domain sample|public domain\)'
holder_pattern='.*Copyright(Text:)? *(\([cC]\) *)?[0-9]{4}( *- *[0-9]{4})?,? +([^<.]*[^<. ]).*'
declare -A notices=() holders=()
while IFS= read -r -d '' path && IFS= read -r line; do
  [[ "${line,,}" =~ $exclusions ]] && continue
  notices[$path]+="$line"$'\n'
  if [[ "$line" =~ $holder_pattern ]]; then
    holder=${BASH_REMATCH[4]}
    [[ "$holder" =~ ^(and|by|the)$ ]] || holders[$path]+="$holder"$'\n'
  fi
done < <(grep -iEHZ 'copyright|public domain|unlicense|SPDX-License-Identifier|MIT License' -- \
  "${files[@]}" "${licence_files[@]}" || true)

status=0
noticed=0
for file in "${files[@]}"; do
  folder=${file%/*}
  file_notices=${notices[$file]:-}
  file_holders=${holders[$file]:-}
  if [ "$folder" != "$source" ]; then
    while IFS= read -r licence; do
      [ -n "$licence" ] || continue
      file_notices+=${notices[$licence]:-}
      file_holders+=${holders[$licence]:-}
    done <<<"${licences[$folder]:-}"
  fi
  [ -n "$file_notices" ] || continue
  noticed=$((noticed + 1))
  relative=${file#"$source"/}
  if [[ "$copyright" != *"$relative"* ]]; then
    echo "$relative carries a licence notice the copyright file does not name:" >&2
    printf "%s" "$file_notices" | head -3 >&2
    status=1
  fi
  while IFS= read -r holder; do
    [ -n "$holder" ] || continue
    if [[ "$copyright" != *"$holder"* ]]; then
      echo "$relative: the copyright file does not name $holder" >&2
      status=1
    fi
  done < <(sort -u <<<"$file_holders")
done
[ "$status" -eq 0 ] && echo "$noticed of ${#files[@]} compiled sources carry notices; the copyright file names them all"
exit "$status"
