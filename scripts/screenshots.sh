#!/usr/bin/env bash
# Screenshots of the programs' windows and dialogs, in English and in
# Chinese, under a virtual X server: every screenshot program the build made
# (build/bin/*_screenshots, each writing its pictures into the output folder),
# and the 8051 driver's settings dialog through the test host. The main
# window's English picture also goes to docs/orlostc-breakpoint.png.
# Usage: scripts/screenshots.sh [BUILD-DIR] [OUTPUT-DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
out="${2:-$build/screenshots}"
shopt -s nullglob
tools=("$build"/bin/*_screenshots)
if [ ${#tools[@]} -eq 0 ]; then
  echo "screenshots: no screenshot programs in $build/bin; build them first with:" >&2
  if [ "$build" = "$here/build" ]; then
    echo "  bash $here/scripts/build.sh" >&2
  else
    echo "  ORLO_BUILD_DIR=$build bash $here/scripts/build.sh" >&2
  fi
  exit 1
fi
mkdir -p "$out"
for lang in en zh; do
  # Each program and language in its own X server; the Chinese texts need a
  # CJK font (fonts-wqy-microhei, installed by scripts/setup.sh).
  for tool in "${tools[@]}"; do
    ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out"
  done
done

# The picture at the top of README.md: the IDE's main window stopped at a
# breakpoint of the demo project, in English.
if [ -f "$out/OrloSTC-main-en.png" ]; then
  mkdir -p "$here/docs"
  cp "$out/OrloSTC-main-en.png" "$here/docs/orlostc-breakpoint.png"
fi

# The 8051 driver's settings dialog, opened by the test host as the debugger
# host would (DllUv3Cap), in both languages.
host="$build/bin/orlo-agdihost"
if [ -x "$host" ]; then
  script="$(mktemp)"
  echo "cap 1 ok -WL2" > "$script"
  for lang in en zh; do
    ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
      "$host" --screenshot "$out/vsk51-setopt-$lang.png" "$script" > /dev/null
  done
  rm -f "$script"

  # The analyser and generator windows the driver carries, in a session
  # against orlo-podsim: the analyser after a run that captured a counter on
  # the pod's inputs, the generator after the first reset; and the settings
  # dialog each opens (the driver's variants with automatic capture and
  # generation while the target runs).
  signal="0:00"
  for i in $(seq 1 60); do signal="$signal,$((i * 3000)):$(printf '%02X' $(((i * 2) & 0xFE)))"; done
  script="$(mktemp)"
  for kind in 2 3; do
    name=$([ $kind = 2 ] && echo analyser || echo generator)
    dialog=$([ $kind = 2 ] && echo trigger || echo wgset)
    for lang in en zh; do
      {
        printf 'sink\nenum -WL%s\nhandover\ninit 0100\ninit 040D\n' "$kind"
        [ $kind = 2 ] && printf 'bp FF000100\ngo\npod-wait 274 RX 3.98 len\n'
        # A poll of the window's timer has filled its panels.
        printf 'pod-wait 1 RX 3.97 len\n'
        printf 'shot LAForm %s\n' "$out/vsk51-$name-$lang.png"
        printf 'press LAForm bSetLA cancel %s\n' "$out/vsk51-$dialog-$lang.png"
      } > "$script"
      ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
        "$host" --gui --podsim "--preload current --trace --signal $signal" "$script" > /dev/null
    done
  done
  rm -f "$script"

  # The port chooser, when two pods answer the driver's enumerator.
  script="$(mktemp)"
  for lang in en zh; do
    printf 'answer ok %s COMGrid=1\nenum -WL0\n' "$out/vsk51-comf-$lang.png" > "$script"
    ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
      "$host" --gui --podsim "--preload current" --podsim "--preload current" "$script" > /dev/null
  done
  rm -f "$script"
fi
# The ARM driver's tracer window with live records: the test host runs the
# itm program on the simulated Cortex-M target and pictures the window's
# record list (from record 0) and its exception statistics.
itm="$build/armprograms/itm.hex"
if [ -x "$host" ] && [ -f "$itm" ] && [ -f "$build/armprograms/itm.bin" ] && [ -x "$build/bin/orlo-podsim" ]; then
  work="$(mktemp -d)"
  mkdir -p "$work/ARM/BIN"
  done_at="$(awk '$3 == "done" { print $1 }' "$build/armprograms/itm.sym")"
  # The flash holds the program already: the download's writes reach the
  # flash only through a flash algorithm, which this session has none of.
  cp "$build/armprograms/itm.bin" "$work/itm-flash.bin"
  for lang in en zh; do
    printf '%s\n' sink "path $work/ARM/BIN/UV4.EXE" "enum -WL1 -WA148 -TDC1 -TC72000000" handover "init 0100" \
      "load $itm" "bp $done_at" "init 040D" go "tracer-wait records>=140000" \
      "tracer-wait idle" "tracer-go 0" "tracer-wait selected=0" \
      "tracer-shot $out/vskarm-tracer-$lang-records.png" "tracer-shot $out/vskarm-tracer-$lang-exceptions.png 2" \
      "init 040C" > "$work/script"
    ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
      "$host" --library "$build/lib/libVSK_ARM.so" --enum EnumUvARM7 --gui --podsim "--arm STM32F407VG --arm-flash $work/itm-flash.bin" \
      "$work/script" > /dev/null
  done
  rm -rf "$work"
fi
echo "screenshots in $out"
