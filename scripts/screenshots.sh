#!/usr/bin/env bash
# Screenshots of Tessio's window and dialogs, both editions, and of the
# installer's windows, of the project window and the project options
# dialog, in English and in Chinese, under a virtual X server. Usage: scripts/screenshots.sh [BUILD-DIR] [OUTPUT-DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
out="${2:-$build/screenshots}"
tool="$build/bin/tessio_screenshots"
if [ ! -x "$tool" ]; then
  echo "screenshots: build first ($tool is missing)" >&2
  exit 1
fi
mkdir -p "$out"
for lang in en zh; do
  # Each language in its own X server; the Chinese texts need a CJK font
  # (fonts-wqy-microhei, installed by scripts/setup.sh).
  ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out"
  if [ -x "$build/bin/toolchain_screenshots" ]; then
    ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/toolchain_screenshots" "$out"
  fi
  if [ -x "$build/bin/installer_screenshots" ]; then
    ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/installer_screenshots" "$out"
  fi
done
echo "screenshots in $out"
