#!/usr/bin/env bash
# Sets up, builds and starts the main program. Until the IDE exists this is
# orlotool, the command-line face of the suite (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${ORLO_BUILD_DIR:-build}
if [ $# -eq 0 ]; then set -- --help; fi
exec "$BUILD_DIR/bin/orlotool" "$@"
