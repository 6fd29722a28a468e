#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, gui, e2e, oracle), then the run
# control's tests, the IDE's end-to-end test and the driver library's
# test-host suite once more under ThreadSanitizer (in a build that compiles
# every source file of the libraries and programs on its own), then each fuzz
# target for a bounded time under libFuzzer with AddressSanitizer and UBSan
# (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${ORLO_BUILD_DIR:-build}
# ORLO_JOBS limits the jobs at a time here too (default: one a core).
JOBS=${ORLO_JOBS:-$(nproc)}
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "$JOBS" "$@")

# A build of its own that holds only those tests and what they run, and
# every library and program (orlo_products). It compiles file by file: the
# main tree compiles the libraries in unity batches, where a neighbour in the
# batch can hide a missing include that breaks the developers' build.
TSAN_DIR=${ORLO_TSAN_BUILD_DIR:-build-tsan}
if [ ! -f "$TSAN_DIR/build.ninja" ] || grep -q '^ORLO_UNITY_BUILD:BOOL=ON$' "$TSAN_DIR/CMakeCache.txt"; then
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLO_TSAN=ON -DORLO_BUILD_BENCH=OFF \
    -DORLO_DEBUG_LINES=ON -DORLO_UNITY_BUILD=OFF
fi
cmake --build "$TSAN_DIR" --parallel "$JOBS" --target run_control run_fake_pod ide_e2e driver51_e2e driver51_oracle \
  driver51_analyser orlo-agdihost VSK_51 orlo-podsim orlo_products
# The IDE's test starts s51, orlotool and orlo-podsim (fork, then exec at once);
# the suppressions cover allocations inside Qt's own threads. They run one
# after another: each drives a pod whose replies have deadlines, and six of
# them at once, each several times slower under the sanitizer, would race
# those deadlines rather than what the tests look for.
TSAN_SUPP="$PWD/tests/tsan.supp"
(cd "$TSAN_DIR" && TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$TSAN_SUPP" \
  ctest --output-on-failure -R "^(run_control|run_fake_pod|ide_e2e|driver51_e2e|driver51_oracle|driver51_analyser)$")

# A clang build of its own, instrumented throughout, that holds only the fuzz
# targets. Each runs FUZZ_SECONDS (default 20) on a copy of its seed corpus,
# as many at once as there are cores; the first crash, leak or undefined
# behaviour fails the script (after every target has run, each target's
# output shown whole).
FUZZ_DIR=${ORLO_FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
if [ ! -f "$FUZZ_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLO_FUZZ=ON \
    -DORLO_BUILD_TESTS=OFF -DORLO_BUILD_BENCH=OFF -DORLO_DEBUG_LINES=ON \
    -DORLO_UNITY_BUILD=ON
fi
FUZZ_TARGETS=()
for src in fuzz/fuzz_*.cpp; do FUZZ_TARGETS+=("$(basename "$src" .cpp)"); done
cmake --build "$FUZZ_DIR" --parallel "$JOBS" --target "${FUZZ_TARGETS[@]}"
FUZZ_WORK=$(mktemp -d)
trap 'rm -rf "$FUZZ_WORK"' EXIT
fuzz_one() {
  local target=$1
  mkdir -p "$FUZZ_WORK/$target"
  if ORLO_SOURCE_DIR="$PWD" "$FUZZ_DIR/bin/$target" -seed=1 -max_total_time="$FUZZ_SECONDS" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$FUZZ_WORK/$target-" -print_final_stats=1 "$FUZZ_WORK/$target" \
    "fuzz/corpus/$target" > "$FUZZ_WORK/$target.log" 2>&1; then
    echo "fuzz: $target passed"
  else
    echo "fuzz: $target FAILED"
    touch "$FUZZ_WORK/$target.failed"
  fi
}
export -f fuzz_one
export FUZZ_WORK FUZZ_DIR FUZZ_SECONDS
printf '%s\n' "${FUZZ_TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'fuzz_one "$1"' _ {}
failed=0
for target in "${FUZZ_TARGETS[@]}"; do
  if [ -f "$FUZZ_WORK/$target.failed" ]; then
    echo "=== fuzz target $target failed:"
    cat "$FUZZ_WORK/$target.log"
    failed=1
  fi
done
exit $failed
