#!/usr/bin/env bash
# No number cut in the real window: at 700 x 300 with the heatmap asked for, every tape price shows
# its four decimals (the heatmap makes way and says so); at 1100 x 700 with the heatmap shown the
# top of book's spread is whole; and no number is cut at 900 x 600 or 1600 x 1000, with the heatmap
# or without. The probe build checks every number of each painted frame and writes what it saw
# to the log; a screenshot of each window lands beside the log.
# Usage: layout_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
exe=$1
sim=$2
artifacts=$3
# shellcheck source=session.sh
. "$(dirname "$0")/session.sh"

begin_app_test "$artifacts" layout
# Ten trades a second fill the tape within seconds.
start_sim "$sim" "$SIM_OUT" "$SIM_ERR" --rate 200
start_xvfb 1700x1100

# seen SIZE HEATMAP: the probe's lines for that window and heatmap, once the tape holds 20 prices.
seen() {
  grep -o "numbers $1 heatmap=$2 .*" "$LOG" | awk '{ split($5, n, "="); if (n[2] >= 20) print }'
}
# settled SIZE HEATMAP: the probe has seen that window with a tape of 20 prices.
settled() { [ -n "$(seen "$1" "$2")" ]; }
# all_whole SIZE HEATMAP: no line for that window names a cut number or a tape price short of its
# four decimals.
all_whole() {
  seen "$1" "$2" | awk '$7 != "cut=none" { exit 1 } { split($5, n, "="); split($6, w, "="); if (n[2] != w[2]) exit 1 }'
}
# window_at WIDTH HEIGHT HEATMAP SHOT: resizes the window, waits for the probe to see it and
# checks every number there; then the screenshot.
window_at() {
  local size="$1x$2"
  xdotool windowsize "$WINDOW" "$1" "$2"
  wait_until 60 settled "$size" "$3" || fail "the probe never saw the $size window with the heatmap $3 and a full tape"
  all_whole "$size" "$3" || fail "numbers cut at $size (heatmap $3): $(seen "$size" "$3" | grep -v 'cut=none' | head -n 3)"
  # The pointer off the window, so that no row's tooltip covers the picture.
  xdotool mousemove 1690 1090
  import -window "$WINDOW" "$artifacts/$4" 2>/dev/null
}

QUELMIR_PROBE_HEATMAP=1 QUELMIR_PROBE_NUMBERS=1 start_app aapl
wait_until 120 find_window 'AAPL Orderstack' || fail "no window titled 'AAPL Orderstack'"
window_at 700 300 no-room window-700x300-heatmap.png
window_at 900 600 no-room window-900x600-heatmap.png
window_at 1100 700 shown window-1100x700-heatmap.png
spread=$(seen 1100x700 shown | tail -n 1 | awk '{ print $4 }')
[[ "$spread" =~ ^spread=[0-9]+\.[0-9]{4}$ ]] || fail "the top of book's spread at 1100 x 700 beside the heatmap reads '$spread'"
window_at 1600 1000 shown window-1600x1000-heatmap.png
stop_app

QUELMIR_PROBE_NUMBERS=1 start_app aapl
wait_until 120 find_window 'AAPL Orderstack' || fail "no window titled 'AAPL Orderstack' without the heatmap"
window_at 700 300 off window-700x300.png
window_at 900 600 off window-900x600.png
window_at 1600 1000 off window-1600x1000.png
echo "layout test passed; screenshots in $artifacts/window-*.png"
