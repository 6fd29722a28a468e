#!/usr/bin/env bash
# Sets up, builds the suite's programs and starts one of them:
#   bash scripts/run.sh                    OrloSTC in simulator mode: on the demo project the
#                                          first time, then on what it had open when it closed
#   bash scripts/run.sh --pod              the same on a simulated pod with a simulated chip
#   bash scripts/run.sh tessio [--generator]  Tessio (or Tessio-wg) on a simulated pod
#   bash scripts/run.sh ARGS...            orlotool with ARGS (for example: msg 200)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${ORLO_BUILD_DIR:-build}
DEMO_DIR=${ORLO_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/orlo/demo}
CHIP=42 # the demo project's chip (monitor at 0C00h)

mode=sim
case "${1:-}" in
  "") ;;
  --pod) mode=pod; shift ;;
  tessio) mode=tessio; shift ;;
  *) mode=tool ;;
esac

# Every mode builds the suite's programs and driver libraries, which the
# README's recipes call from build/bin (CI builds everything, tests and
# benchmarks too); once they are built this is quick. A build folder made
# here compiles the libraries in unity batches (a third less compile on the
# first build; see the README to turn them off for editing).
ORLO_UNITY_BUILD=${ORLO_UNITY_BUILD:-ON} bash scripts/build.sh OrloSTC Tessio Tessio-wg orlotool orlo-podsim orlo-agdihost orlo-install VSK_51 VSK_ARM
if [ "$mode" = tool ]; then
  exec "$BUILD_DIR/bin/orlotool" "$@"
fi

# The demo project only on the first start (it is not written yet); after
# that the IDE opens by itself what it had open when it closed.
project=()
if [ ! -f "$DEMO_DIR/DEMO.PRJ" ]; then
  project=(--demo "$DEMO_DIR")
fi

if [ "$mode" = sim ]; then
  exec "$BUILD_DIR/bin/OrloSTC" --sim "${project[@]}"
fi

# The simulated pod announces its port in a folder of its own, which the
# programs search (besides the machine's real serial devices).
ports=$(mktemp -d)
if [ "$mode" = pod ]; then
  monitor=$("$BUILD_DIR/bin/orlotool" pod monitor --chip "$CHIP" file)
  monitor=${monitor#file }
  "$BUILD_DIR/bin/orlo-podsim" --port-dir "$ports" --chip "$CHIP" --isp "$monitor" --preload current \
    --clock real > "$ports/podsim.log" 2>&1 &
  pod=$!
  trap 'kill "$pod" 2>/dev/null || true; wait "$pod" 2>/dev/null || true; rm -rf "$ports"' EXIT
  ORLO_PORT_DIR="$ports" "$BUILD_DIR/bin/OrloSTC" --pod "${project[@]}"
  exit
fi

program=Tessio
if [ $# -ge 1 ] && [ "$1" = "--generator" ]; then
  program=Tessio-wg
  shift
fi
echo "Starting $program on a simulated pod with a demo signal..."
# The analyser input plays a demo signal: a clock on channel 7, slower ones
# on 6 and 5, a burst on 3. (printf -v: no process per sample.)
signal="0:00"
value=0
for ((i = 1; i <= 1200; i++)); do
  value=$((value ^ 0x80))
  if ((i % 4 == 0)); then value=$((value ^ 0x40)); fi
  if ((i % 16 == 0)); then value=$((value ^ 0x20)); fi
  if ((i > 300 && i < 340)); then value=$((value ^ 0x08)); fi
  printf -v sample ',%d:%02X' $((i * 50)) "$value"
  signal+=$sample
done
"$BUILD_DIR/bin/orlo-podsim" --port-dir "$ports" --preload current --clock real --signal "$signal" \
  > "$ports/podsim.log" 2>&1 &
pod=$!
trap 'kill "$pod" 2>/dev/null || true; wait "$pod" 2>/dev/null || true; rm -rf "$ports"' EXIT
ORLO_PORT_DIR="$ports" "$BUILD_DIR/bin/$program"
