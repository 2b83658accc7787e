#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over every source of src/ with a build's compile commands, one file per
# processor at a time (NUDGERLY_TIDY_JOBS sets fewer), and fails on any warning, and when the build
# compiles no source of src/: a run that checked nothing proves nothing. Configure the build first; the
# sources are checked as they are, so the build may compile them meanwhile.
# Usage: scripts/check-tidy.sh [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
commands="$build/clang-tidy"
mkdir -p "$commands"
# The compile commands of src/'s sources alone, so that what clang-tidy checks is exactly that list, by
# path, whatever the checkout's path holds; clang cannot read GCC's precompiled headers, and every
# source includes what it uses without them.
count=$(python3 - "$build/compile_commands.json" "$PWD/src" "$commands/compile_commands.json" <<'EOF'
import json, os, re, sys
commands, root, out = sys.argv[1:]
root = os.path.realpath(root) + os.sep
kept = []
for entry in json.load(open(commands)):
    file = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if file.startswith(root) and file.endswith(".cpp"):
        entry["command"] = re.sub(r" -include [^ ]*/cmake_pch\.hxx| -Winvalid-pch", "", entry["command"])
        kept.append(entry)
json.dump(kept, open(out, "w"), indent=1)
print(len(kept))
EOF
)
if [ "$count" -eq 0 ]; then
  echo "check-tidy: $build compiles no source of $PWD/src; configure it first" >&2
  exit 1
fi
echo "clang-tidy: ${count} sources of src/"
# clang-tidy 22, which matches in the program's own code alone (not in the system's headers, as 14 did):
# a third of the processor time. Deprecation warnings are the compiler's to give (GCC's build fails on
# ours); clang 22 also finds libstdc++ 12's own use of get_temporary_buffer deprecated.
run-clang-tidy-22 -quiet -p "$commands" -j "${NUDGERLY_TIDY_JOBS:-$(nproc)}" -extra-arg=-Wno-deprecated-declarations
