#!/usr/bin/env bash
# No number cut in the real window: at 700 x 300 with the heatmap asked for, every tape price shows
# its four decimals (the heatmap makes way and says so); at 1100 x 700 with the heatmap shown the
# top of book's spread is whole; and no number is cut at 900 x 600 or 1600 x 1000, with the heatmap
# or without (then by price, the tape by sweep), nor with the page's size set by the keys and the
# wheel. The probe build checks every number of each painted frame and writes what it saw
# to the log; a screenshot of each window lands beside the log.
# Usage: layout_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test layout "$@"
# Ten trades a second fill the tape within seconds.
start_gateway --rate 200
start_xvfb 1700x1100

# seen SIZE [PAGE_SIZE]: the probe's lines for that window with the page at PAGE_SIZE (100%
# unless given), once the tape holds 20 prices.
seen() {
  grep -o "numbers $1 heatmap=.* size=${2:-100%}\$" "$LOG" | awk '{ split($5, n, "="); if (n[2] >= 20) print }'
}
settled() { [ -n "$(seen "$@")" ]; }
# all_whole SIZE [PAGE_SIZE]: no line for that window names a cut number or a tape price short of
# its four decimals.
all_whole() {
  seen "$@" | awk '$7 != "cut=none" { exit 1 } { split($5, n, "="); split($6, w, "="); if (n[2] != w[2]) exit 1 }'
}
# window_at WIDTH HEIGHT HEATMAP SHOT [PAGE_SIZE]: resizes the window, waits for the probe to see it
# with the page at PAGE_SIZE, checks every number there and that the heatmap is HEATMAP (shown,
# no-room or off); then the screenshot.
window_at() {
  local size="$1x$2" page=${5:-100%}
  xdotool windowsize "$WINDOW" "$1" "$2"
  wait_until 60 settled "$size" "$page" || fail "the probe never saw the $size window at $page with a full tape"
  all_whole "$size" "$page" || fail "numbers cut at $size, $page: $(seen "$size" "$page" | grep -v 'cut=none' | head -n 3)"
  local heatmap
  heatmap=$(seen "$size" "$page" | tail -n 1 | awk '{ print $3 }')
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
# This window by price, the tape in its hit colours and by sweep: the venue counts and the sweep
# rows are numbers too. The click leaves the symbol field, where keys type.
xdotool mousemove --window "$WINDOW" 300 400 click 1
xdotool key v c r
window_at 700 300 off window-700x300.png
window_at 900 600 off window-900x600.png
window_at 1600 1000 off window-1600x1000.png
stop_app

# The page's size from the window's own keys and wheel: 200 % at 1600 x 1000; in 700 x 300 the
# most that window holds, 100 %; back in the larger window a notch of the wheel towards the user
# with Ctrl, one step smaller than the size on screen: 175 %, so 200 % had come back.
LOG="$artifacts/layout-size.log"
rm -f "$LOG"
QUELMIR_PROBE_NUMBERS=1 open_window aapl
xdotool windowsize "$WINDOW" 1600 1000
# Keys pressed before the page is up are lost.
wait_until 60 settled 1600x1000 || fail "the probe never saw the 1600x1000 window at 100%"
xdotool mousemove 800 500
for _ in 1 2 3 4 5; do xdotool key ctrl+equal; done
window_at 1600 1000 off window-1600x1000-size-200.png 200%
window_at 700 300 off window-700x300-size-200.png 100%
more_than() { [ "$(seen "$2" "$3" | wc -l)" -gt "$1" ]; }
before=$(seen 1600x1000 200% | wc -l)
xdotool windowsize "$WINDOW" 1600 1000
wait_until 60 more_than "$before" 1600x1000 200% || fail "200% did not come back in the 1600x1000 window"
xdotool mousemove 800 500 keydown ctrl click 5 keyup ctrl
window_at 1600 1000 off window-1600x1000-size-175.png 175%
echo "layout test passed; screenshots in $artifacts/window-*.png"
