#!/usr/bin/env bash
# Runs a command under a virtual X server of its own with a window manager
# (openbox), as a user's desktop would: window placement, frames and the
# final size of a shown window come from the window manager, which the
# offscreen platform and a bare Xvfb leave out.
#   scripts/with-wm.sh [--screen WxH] COMMAND [ARG...]
# The server takes a free display number itself (-displayfd), so that several
# runs at once never race for one. The command's exit code is returned.
set -euo pipefail
screen=1600x1000
if [ "${1:-}" = "--screen" ]; then screen="$2"; shift 2; fi
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" > /dev/null; then
    echo "with-wm: $tool is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
display=""
for _ in $(seq 1 600); do
  display=$(cat "$work/display" 2> /dev/null || true)
  [ -n "$display" ] && break
  if ! kill -0 "$xvfb_pid" 2> /dev/null; then
    echo "with-wm: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "with-wm: Xvfb gave no display number" >&2
  exit 1
fi
export DISPLAY=":$display"
HOME="$work" openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is ready once it has named its check window on the root.
ready=""
for _ in $(seq 1 600); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; then
    ready=1
    break
  fi
  if ! kill -0 "$wm_pid" 2> /dev/null; then break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "with-wm: openbox did not start:" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi
export QT_QPA_PLATFORM=xcb
set +e
"$@"
code=$?
set -e
exit $code
