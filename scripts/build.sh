#!/usr/bin/env bash
# Configures and builds into build/ with all cores: the whole tree, or only
# the targets named as arguments (bash scripts/build.sh OrloSTC orlotool).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ORLO_BUILD_DIR:-build}
# On CI (CI set, as CI services do) nobody steps through the programs in a
# debugger: their debug information is line tables only, enough for a
# backtrace, which compiles faster; and the tree is built once from scratch,
# so the libraries are compiled in unity batches.
debug=()
if [ -n "${CI:-}" ]; then debug=(-DORLO_DEBUG_LINES=ON -DORLO_UNITY_BUILD=ON); fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug[@]}"
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
