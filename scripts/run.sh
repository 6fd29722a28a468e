#!/usr/bin/env bash
# Sets up, builds and starts the main program. Until the IDE exists this is
# Tessio, the logic analyser, connected to a simulated pod:
#   bash scripts/run.sh               the analyser edition (Tessio)
#   bash scripts/run.sh --generator   the signal generator edition (Tessio-wg)
#   bash scripts/run.sh ARGS...       orlotool with ARGS (for example: msg 200)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${ORLO_BUILD_DIR:-build}

program=Tessio
if [ $# -ge 1 ] && [ "$1" = "--generator" ]; then
  program=Tessio-wg
  shift
fi
if [ $# -gt 0 ]; then
  exec "$BUILD_DIR/bin/orlotool" "$@"
fi

# The simulated pod announces its port in a folder of its own, which Tessio
# searches (besides the machine's real serial devices). Its analyser input
# plays a demo signal: a clock on channel 7, slower ones on 6 and 5, a burst
# on 3.
ports=$(mktemp -d)
signal="0:00"
value=0
for ((i = 1; i <= 1200; i++)); do
  value=$((value ^ 0x80))
  if ((i % 4 == 0)); then value=$((value ^ 0x40)); fi
  if ((i % 16 == 0)); then value=$((value ^ 0x20)); fi
  if ((i > 300 && i < 340)); then value=$((value ^ 0x08)); fi
  signal+=$(printf ',%d:%02X' $((i * 50)) "$value")
done
"$BUILD_DIR/bin/orlo-podsim" --port-dir "$ports" --preload current --clock real --signal "$signal" \
  > "$ports/podsim.log" 2>&1 &
pod=$!
trap 'kill "$pod" 2>/dev/null || true; wait "$pod" 2>/dev/null || true; rm -rf "$ports"' EXIT
ORLO_PORT_DIR="$ports" "$BUILD_DIR/bin/$program"
