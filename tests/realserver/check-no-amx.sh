#!/bin/sh
# Fails when a CPU backend in the runtime folder $1 holds an AMX instruction: as GCC 12 builds the
# pinned ggml's AMX kernels, they load an empty tile configuration and fault on their first tile
# instruction (cmake/PatchModelRuntime.cmake leaves them out). The backends are disassembled side by
# side. Usage: check-no-amx.sh <folder>
set -eu
counts=$(mktemp -d)
trap 'rm -rf "$counts"' EXIT
for library in "$1"/libggml-cpu-*.so; do
  [ -e "$library" ] || { echo "no CPU backend in $1" >&2; exit 1; }
  (objdump --disassemble --no-show-raw-insn "$library" |
    grep -cE '[[:space:]](ldtilecfg|sttilecfg|tilerelease|tilezero|tileloadd|tileloaddt1|tilestored|tdpb[a-z]+|tdpfp16ps)([[:space:]]|$)' \
      >"$counts/$(basename "$library")" || true) &
done
wait
found=0
for library in "$1"/libggml-cpu-*.so; do
  count=$(cat "$counts/$(basename "$library")")
  if [ "$count" -gt 0 ]; then
    echo "$library holds $count AMX instructions" >&2
    found=1
  fi
done
[ "$found" -eq 0 ] && echo "no AMX instruction in any CPU backend of $1"
exit "$found"
