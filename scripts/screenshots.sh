#!/usr/bin/env bash
# Screenshots of Tessio's window and dialogs (both editions), the watch window and the
# register definition editor, in English and
# in Chinese, under a virtual X server. Usage: scripts/screenshots.sh [BUILD-DIR] [OUTPUT-DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
out="${2:-$build/screenshots}"
tool="$build/bin/tessio_screenshots"
watch="$build/bin/debuginfo_screenshots"
for t in "$tool" "$watch"; do
  if [ ! -x "$t" ]; then
    echo "screenshots: build first ($t is missing)" >&2
    exit 1
  fi
done
mkdir -p "$out"
for lang in en zh; do
  # Each language in its own X server; the Chinese texts need a CJK font
  # (fonts-wqy-microhei, installed by scripts/setup.sh).
  ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out"
  # The watch window, its dialog and the register definition editor.
  ORLO_LANG=$lang QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$watch" "$out"
done
echo "screenshots in $out"
