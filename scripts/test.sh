#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, gui, e2e, oracle), then the run
# control's tests, the IDE's end-to-end test and the driver library's
# test-host suite once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${ORLO_BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)" "$@")

# A build of its own that holds only those tests and what they run.
TSAN_DIR=${ORLO_TSAN_BUILD_DIR:-build-tsan}
if [ ! -f "$TSAN_DIR/build.ninja" ]; then
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLO_TSAN=ON -DORLO_BUILD_BENCH=OFF
fi
cmake --build "$TSAN_DIR" --parallel "$(nproc)" --target run_control run_e2e ide_e2e driver51_e2e driver51_oracle \
  orlo-agdihost VSK_51 orlo-podsim
# The IDE's test starts s51, orlotool and orlo-podsim (fork, then exec at once);
# the suppressions cover allocations inside Qt's own threads.
TSAN_SUPP="$PWD/tests/tsan.supp"
(cd "$TSAN_DIR" && TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$TSAN_SUPP" \
  ctest --output-on-failure -R "^(run_control|run_e2e|ide_e2e|driver51_e2e|driver51_oracle)$")
