#!/usr/bin/env bash
# No number cut in the real window: at 700 x 300 with the heatmap asked for, every tape price shows
# its four decimals (the heatmap makes way and says so); at 1100 x 700 with the heatmap shown the
# top of book's spread is whole; and no number is cut at 900 x 600 or 1600 x 1000, with the heatmap
# or without. The probe build checks every number of each painted frame and writes what it saw
# to the log; a screenshot of each window lands beside the log.
# Usage: layout_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test layout "$@"
# Ten trades a second fill the tape within seconds.
start_gateway --rate 200
start_xvfb 1700x1100

# seen SIZE: the probe's lines for that window, once the tape holds 20 prices.
seen() {
  grep -o "numbers $1 heatmap=.*" "$LOG" | awk '{ split($5, n, "="); if (n[2] >= 20) print }'
}
settled() { [ -n "$(seen "$1")" ]; }
# all_whole SIZE: no line for that window names a cut number or a tape price short of its four
# decimals.
all_whole() {
  seen "$1" | awk '$7 != "cut=none" { exit 1 } { split($5, n, "="); split($6, w, "="); if (n[2] != w[2]) exit 1 }'
}
# window_at WIDTH HEIGHT HEATMAP SHOT: resizes the window, waits for the probe to see it, checks
# every number there and that the heatmap is HEATMAP (shown, no-room or off); then the screenshot.
window_at() {
  local size="$1x$2"
  xdotool windowsize "$WINDOW" "$1" "$2"
  wait_until 60 settled "$size" || fail "the probe never saw the $size window with a full tape"
  all_whole "$size" || fail "numbers cut at $size: $(seen "$size" | grep -v 'cut=none' | head -n 3)"
  local heatmap
  heatmap=$(seen "$size" | tail -n 1 | awk '{ print $3 }')
  [ "$heatmap" = "heatmap=$3" ] || fail "at $size the probe saw $heatmap, not heatmap=$3"
  # The pointer off the window, so that no row's tooltip covers the picture.
  xdotool mousemove 1690 1090
  import -window "$WINDOW" "$artifacts/$4" 2>/dev/null
}

QUELMIR_PROBE_HEATMAP=1 QUELMIR_PROBE_NUMBERS=1 open_window aapl
window_at 700 300 no-room window-700x300-heatmap.png
window_at 900 600 no-room window-900x600-heatmap.png
window_at 1100 700 shown window-1100x700-heatmap.png
spread=$(seen 1100x700 | tail -n 1 | awk '{ print $4 }')
[[ "$spread" =~ ^spread=[0-9]+\.[0-9]{4}$ ]] || fail "the top of book's spread at 1100 x 700 beside the heatmap reads '$spread'"
window_at 1600 1000 shown window-1600x1000-heatmap.png
stop_app

# The second window writes a log of its own, so that the probe's lines of the first stay apart.
LOG="$artifacts/layout-no-heatmap.log"
rm -f "$LOG"
QUELMIR_PROBE_NUMBERS=1 open_window aapl
window_at 700 300 off window-700x300.png
window_at 900 600 off window-900x600.png
window_at 1600 1000 off window-1600x1000.png
echo "layout test passed; screenshots in $artifacts/window-*.png"
