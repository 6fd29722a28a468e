#!/usr/bin/env bash
# Configures and builds into build/ with all cores: the whole tree, or only
# the targets named as arguments (bash scripts/build.sh OrloSTC orlotool).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ORLO_BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
