#!/usr/bin/env bash
# A gateway's texts are data, whatever they hold. Against the simulated gateway under Xvfb:
# a company whose long name carries a forged log line and terminal escapes leaves the log with
# only the viewer's own lines; a 16 MiB long name and a 16 MiB market-maker name in the book
# neither hold back the book's first picture (within 2 s of the feed going live) nor the page's
# answer to a key (within 1 s).
# Usage: hostile_text_test.sh QUELMIR QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test hostile "$@"
SHOT="$artifacts/hostile-now.png"
# The log alone: GTK's and WebKit's own messages go to standard error.
APP_ERR="$artifacts/hostile.err"
rm -f "$APP_ERR"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
start_xvfb

# 1. Forged log lines: the company line reaches the log through the lookup's line.
start_gateway
start_app forged
company_logged() { grep -qF ' quelmir::ibkr: FORGED: FORGED INC\n' "$LOG"; }
wait_until 120 company_logged || fail "no company line for FORGED"
wait_until 60 grep -q 'Market depth subscription active for FORGED' "$LOG" || fail "FORGED's depth never started"
stop_app
# Every line is one of the viewer's records: its timestamp, a level, a target.
strays=$(grep -cvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z +[A-Z]+ +[a-z_:]+: ' "$LOG" || true)
[ "$strays" -eq 0 ] || fail "$strays log line(s) that are not the viewer's own: $(grep -vE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T' "$LOG" | head -3)"
! grep -q $'\x1b' "$LOG" || fail "a terminal escape from the gateway reached the log"
! grep -q $'\r' "$LOG" || fail "a carriage return from the gateway reached the log"
grep -qF 'FORGED INC\n2026-12-17T10:00:00Z ERROR' "$LOG" || fail "the forged text is not kept, escaped, in its record"
stop_sim

# 2. Texts of 16 MiB: the contract's long name, and one market maker's name in the book.
script="$artifacts/hostile-huge.depth"
{
  echo "bid 0 insert 190.50 300 NSDQ"
  echo "bid 1 insert 190.49 400 ARCA"
  echo "bid 2 insert 190.48 500 EDGX"
  echo "ask 0 insert 190.52 300 NSDQ"
  echo "ask 1 insert 190.53 400 ARCA"
  printf 'ask 2 insert 190.54 500 %s\n' "$(head -c 16770000 /dev/zero | tr '\0' M)"
} >"$script"
start_gateway --long-name-bytes 16770000 --depth-script "$script"
open_window aapl
live() { grep -q 'Market depth subscription active for AAPL' "$LOG"; }
wait_until 120 live || fail "AAPL's depth never started"
live_at=$(now_ms)
# Three levels a side: the scripted book, drawn.
book_shown() {
  snap "$SHOT" && [ "$(count "$SHOT" "$book_bids" "$bid_green")" -gt 200 ] &&
    [ "$(count "$SHOT" "$book_asks" "$ask_red")" -gt 200 ]
}
wait_until 60 book_shown || fail "the book was never drawn; see $SHOT"
drawn_in=$(($(now_ms) - live_at))
cp "$SHOT" "$artifacts/hostile-huge.png"
[ "$drawn_in" -le 2000 ] || fail "the book was drawn ${drawn_in} ms after the feed went live"

# A key outside the fields changes the depth shown at the right end of the toolbar.
xdotool mousemove --window "$WINDOW" 300 400 click 1
depth="$artifacts/hostile-depth"
changed() { depth_picture "$depth" now && [ "$(depth_pixels_apart "$depth" now before)" -gt 8 ]; }
depth_picture "$depth" before
pressed_at=$(now_ms)
xdotool key plus
wait_until 30 changed || fail "the depth value did not change after '+'"
answered_in=$(($(now_ms) - pressed_at))
[ "$answered_in" -le 1000 ] || fail "the page answered '+' after ${answered_in} ms"
echo "hostile text test passed: book drawn ${drawn_in} ms after live, key answered in ${answered_in} ms"
