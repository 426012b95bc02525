#!/usr/bin/env bash
# The main window's title as the X server holds it: starts the calculator on
# the display, waits for its window to be mapped and reads _NET_WM_NAME and
# WM_NAME with xprop. The title Qt hands to the window system may differ from
# windowTitle() (the xcb platform appends the application's display name), so
# only the server's copy shows what the title bar reads.
#
# Usage: x11_title.sh <tarvelon executable> <expected title>
# Needs DISPLAY (run ctest under xvfb-run) and xprop/xwininfo (x11-utils).
set -u
app=$1
expected=$2
export LC_ALL=C.UTF-8  # xprop prints UTF8_STRING text as is, not escaped

if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: run the tests under xvfb-run"; exit 1
fi
for tool in xprop xwininfo; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool not found (Debian package x11-utils)"; exit 1
  fi
done

QT_QPA_PLATFORM=xcb "$app" &
pid=$!

# Always ends the program: a polite TERM, up to 5 s, then KILL.
cleanup() {
  kill -TERM "$pid" 2> /dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
}
trap cleanup EXIT

# The mapped top-level window of our process (there is no window manager, so
# top-level windows are children of the root).
find_window() {
  local w
  for w in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$w" _NET_WM_PID 2> /dev/null | grep -q "= $pid\$" || continue
    xwininfo -id "$w" 2> /dev/null | grep -q 'Map State: IsViewable' || continue
    echo "$w"
    return 0
  done
  return 1
}

window=
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  if ! kill -0 "$pid" 2> /dev/null; then
    wait "$pid"
    echo "the program ended (status $?) before its window was shown"; exit 1
  fi
  if window=$(find_window); then
    break
  fi
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "no window of process $pid mapped within 30 s"; exit 1
fi

# The value of a text property as xprop prints it: NAME = "text".
property() {
  xprop -id "$window" -notype "$1" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'
}

status=0
for prop in _NET_WM_NAME WM_NAME; do
  title=$(property "$prop")
  if [ "$title" = "$expected" ]; then
    echo "$prop: \"$title\""
  else
    echo "$prop: \"$title\", expected \"$expected\""
    status=1
  fi
done
exit "$status"
