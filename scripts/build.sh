#!/usr/bin/env bash
# Configures and builds into build/ with all cores: the whole tree, or only
# the targets named as arguments (bash scripts/build.sh OrloSTC orlotool).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ORLO_BUILD_DIR:-build}
# On CI (CI set, as CI services do) nobody steps through the programs in a
# debugger: their debug information is line tables only, enough for a
# backtrace, which compiles faster; and the tree is built once from scratch,
# so the libraries are compiled in unity batches. ORLO_UNITY_BUILD (ON or
# OFF) chooses the batches of a build folder configured here anew.
flags=()
unity=${ORLO_UNITY_BUILD:-}
# CI also fails on a warning in the programs' own sources (not the tests'):
# a new one is fixed before it lands.
if [ -n "${CI:-}" ]; then
  flags=(-DORLO_DEBUG_LINES=ON -DORLO_WERROR=ON)
  unity=${unity:-ON}
fi
if [ -n "$unity" ]; then flags+=(-DORLO_UNITY_BUILD="$unity"); fi
# A folder configured before keeps its choices, except that on CI a build
# folder that exists already is configured again with CI's.
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ -n "${CI:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
elif [ -n "$unity" ]; then
  # A folder made before keeps its batches: say so when they are not the
  # ones asked for, and how to change them.
  have=$(sed -n 's/^ORLO_UNITY_BUILD:BOOL=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)
  case "${have^^}" in ON | TRUE | YES | 1) have=ON ;; *) have=OFF ;; esac
  case "${unity^^}" in ON | TRUE | YES | 1) want=ON ;; *) want=OFF ;; esac
  if [ "$have" != "$want" ]; then
    echo "scripts/build.sh: $BUILD_DIR compiles with ORLO_UNITY_BUILD=$have, not $want as asked;" \
      "cmake -B $BUILD_DIR -DORLO_UNITY_BUILD=$want changes it" >&2
  fi
fi
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
# ORLO_JOBS limits the compiler runs at a time (default: one a core).
cmake --build "$BUILD_DIR" --parallel "${ORLO_JOBS:-$(nproc)}" "${targets[@]}"
