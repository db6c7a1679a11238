#!/usr/bin/env bash
# The real window under Xvfb: title, inner size, the page's colours where the layout puts them,
# the start-up log line, and Ctrl+W from the page ending the process with status 0.
# Usage: window_test.sh QUELMIR_EXECUTABLE ARTIFACT_DIR
set -euo pipefail
exe=$1
artifacts=$2
here=$(dirname "$0")
# shellcheck source=xvfb.sh
. "$here/xvfb.sh"

mkdir -p "$artifacts"
log="$artifacts/window.log"
shot="$artifacts/window.png"
rm -f "$log" "$shot"

app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  stop_xvfb
}
trap cleanup EXIT
start_xvfb

# Port 1: nothing listens there, and no symbol is given, so nothing connects anyway.
NO_COLOR=1 "$exe" --port 1 >"$log" 2>&1 &
app_pid=$!

window=
find_window() { window=$(xdotool search --onlyvisible --name '^Orderstack$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
wait_until 60 find_window

size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
if [ "$size" != "1100x600" ]; then
  echo "inner size is $size, expected 1100x600" >&2
  exit 1
fi

pixel() { convert "$shot" -format "%[hex:p{$1,$2}]" info: 2>/dev/null | cut -c1-6; }
# The toolbar across the top and the page background in the empty book, once the page is drawn.
rendered() {
  import -window "$window" "$shot" 2>/dev/null &&
    [ "$(pixel 550 3)" = "0F3460" ] && [ "$(pixel 300 400)" = "1A1A2E" ]
}
if ! wait_until 60 rendered; then
  echo "page not drawn as expected: toolbar $(pixel 550 3), background $(pixel 300 400); see $shot" >&2
  exit 1
fi

if ! grep -Eq '^[0-9T:.-]+Z  INFO quelmir_gui: Starting Quelmir GUI \(GTK [0-9.]+, WebKitGTK [0-9.]+\)$' "$log"; then
  echo "start-up line missing from the log:" >&2
  cat "$log" >&2
  exit 1
fi

# A click into the book takes the focus from the symbol field, where the page ignores Ctrl+W.
xdotool mousemove --window "$window" 300 400 click 1
xdotool key ctrl+w
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until 60 exited
status=0
wait "$app_pid" || status=$?
app_pid=
if [ "$status" -ne 0 ]; then
  echo "quelmir ended with status $status after Ctrl+W" >&2
  exit 1
fi
echo "window test passed; screenshot in $shot"
