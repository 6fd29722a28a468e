#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, gui, e2e, oracle).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${ORLO_BUILD_DIR:-build}
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" "$@"
