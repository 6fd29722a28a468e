#!/usr/bin/env bash
# Runs a command under a virtual X server of its own with a window manager
# (openbox), as a user's desktop would: window placement, frames and the
# final size of a shown window come from the window manager, which the
# offscreen platform and a bare Xvfb leave out.
#   scripts/with-wm.sh [--screen WxH] COMMAND [ARG...]
# The server takes a free display number itself (-displayfd), so that several
# runs at once never race for one. It never resets (-noreset): a server that
# resets when its last client leaves drops a client still connecting, which
# is how openbox, starting beside this script's first look at the server,
# failed to open the display on a loaded machine. The command starts only once the server
# answers and openbox has taken the screen and handles events; a server or a window manager that
# does not come up (many servers starting at once on a loaded machine) is
# started again, and after the last try the script says what each one wrote.
# The command's exit code is returned.
set -euo pipefail
screen=1600x1000
if [ "${1:-}" = "--screen" ]; then screen="$2"; shift 2; fi
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" > /dev/null; then
    echo "with-wm: $tool is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
# Each wait is for a condition, up to this many seconds; each part is started
# up to this many times.
deadline=${ORLO_WM_DEADLINE:-60}
tries=3
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
stop() {  # stop PID: ends it and waits for it
  [ -n "$1" ] || return 0
  kill "$1" 2> /dev/null || true
  wait "$1" 2> /dev/null || true
}
cleanup() {
  stop "$wm_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

alive() { kill -0 "$1" 2> /dev/null; }
# answers: the server at $DISPLAY takes a connection and answers a request.
answers() { xprop -root -display "$DISPLAY" _NET_SUPPORTED > /dev/null 2>&1; }
# managed: a window manager has named its check window on the root, and that
# window exists (the property of one that has gone names a window no more).
managed() {
  local id
  id=$(xprop -root -display "$DISPLAY" _NET_SUPPORTING_WM_CHECK 2> /dev/null | sed -n 's/.*window id # //p')
  [ -n "$id" ] && xprop -id "$id" -display "$DISPLAY" _NET_WM_NAME > /dev/null 2>&1
}

# start_server: starts Xvfb, sets DISPLAY once the server answers; returns 1
# (the server stopped) when it does not within the deadline.
start_server() {
  rm -f "$work/display"
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  local display="" end=$((SECONDS + deadline))
  # The server writes its number and a line end once it listens.
  while [ $SECONDS -lt $end ]; do
    display=$(sed -n '1{/^[0-9][0-9]*$/p}' "$work/display" 2> /dev/null; true)
    if [ -n "$display" ] && [ "$(wc -l < "$work/display")" -ge 1 ]; then break; fi
    display=""
    alive "$xvfb_pid" || break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    if alive "$xvfb_pid"; then
      echo "with-wm: Xvfb gave no display number within ${deadline} s" >&2
    else
      echo "with-wm: Xvfb stopped before it gave a display number" >&2
    fi
    return 1
  fi
  export DISPLAY=":$display"
  while [ $SECONDS -lt $end ]; do
    if answers; then return 0; fi
    alive "$xvfb_pid" || break
    sleep 0.1
  done
  if alive "$xvfb_pid"; then
    echo "with-wm: Xvfb on $DISPLAY did not answer within ${deadline} s" >&2
  else
    echo "with-wm: Xvfb on $DISPLAY stopped before it answered" >&2
  fi
  return 1
}

# listening: openbox handles what comes in: the desktops' names, removed,
# are named again. Openbox names its check window before it has finished
# starting, and an event that comes in meanwhile can wait unhandled until
# the next one arrives: a window that asked to be shown then stays unmapped
# for as long as the desktop stays quiet. Each look is therefore preceded by
# a change of a property of the root, which openbox hears, so that the
# removal's notice is handled whenever openbox gets to its events.
listening() {
  xprop -root -display "$DISPLAY" -remove _NET_DESKTOP_NAMES 2> /dev/null || return 1
  local end=$((SECONDS + deadline)) knock=0
  while [ $SECONDS -lt $end ]; do
    knock=$((knock + 1))
    xprop -root -display "$DISPLAY" -f _ORLO_WM_KNOCK 32c -set _ORLO_WM_KNOCK "$knock" 2> /dev/null || true
    if xprop -root -display "$DISPLAY" _NET_DESKTOP_NAMES 2> /dev/null | grep -q '='; then return 0; fi
    alive "$wm_pid" || break
    sleep 0.1
  done
  return 1
}

# start_wm: starts openbox on $DISPLAY; returns 1 when it has not taken the
# screen and handled an event within the deadline.
start_wm() {
  HOME="$work" openbox --sm-disable > "$work/openbox.log" 2>&1 &
  wm_pid=$!
  local end=$((SECONDS + deadline))
  while [ $SECONDS -lt $end ]; do
    if managed; then break; fi
    alive "$wm_pid" || break
    sleep 0.1
  done
  if managed && listening; then return 0; fi
  if ! alive "$wm_pid"; then
    echo "with-wm: openbox on $DISPLAY stopped before it took the screen" >&2
  elif managed; then
    echo "with-wm: openbox on $DISPLAY took the screen but handled no event within ${deadline} s" >&2
  else
    echo "with-wm: openbox on $DISPLAY did not take the screen within ${deadline} s" >&2
  fi
  return 1
}

ready=""
for server_try in $(seq 1 $tries); do
  if ! start_server; then
    cp "$work/xvfb.log" "$work/xvfb-$server_try.log"
    stop "$xvfb_pid"; xvfb_pid=""
    continue
  fi
  for wm_try in $(seq 1 $tries); do
    if start_wm; then ready=1; break; fi
    cp "$work/openbox.log" "$work/openbox-$server_try-$wm_try.log"
    stop "$wm_pid"; wm_pid=""
    # A server that no longer answers is started anew.
    answers || break
  done
  [ -n "$ready" ] && break
  cp "$work/xvfb.log" "$work/xvfb-$server_try.log"
  stop "$xvfb_pid"; xvfb_pid=""
done
if [ -z "$ready" ]; then
  echo "with-wm: no X server with a window manager after $tries tries; what they wrote:" >&2
  for log in "$work"/xvfb-*.log "$work"/openbox-*.log; do
    [ -e "$log" ] || continue
    echo "--- $(basename "$log")" >&2
    # (less the lines of the server's search for a free display number)
    grep -v '^_XSERVTrans' "$log" >&2 || true
  done
  exit 1
fi
export QT_QPA_PLATFORM=xcb
set +e
"$@"
code=$?
set -e
exit $code
