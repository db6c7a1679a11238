#!/usr/bin/env bash
# The whole application under Xvfb against the simulated gateway: start-up connect for a symbol
# from the command line (title, log lines, book and tape drawn), a symbol typed into the field,
# the depth keys (a raise past the requested rows resubscribes with more rows), and Ctrl+W.
# Usage: app_test.sh QUELMIR QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
exe=$1
sim=$2
artifacts=$3
# shellcheck source=session.sh
. "$(dirname "$0")/session.sh"

mkdir -p "$artifacts"
log="$artifacts/app.log"
sim_out="$artifacts/app-sim.out"
sim_err="$artifacts/app-sim.err"
shot="$artifacts/app-aapl.png"
rm -f "$log" "$sim_out" "$sim_err" "$artifacts"/app-*.png

trap stop_session EXIT
fail() {
  echo "FAILED: $*" >&2
  echo "--- application log" >&2; cat "$log" >&2
  echo "--- simulator stderr (last 40 lines)" >&2; tail -n 40 "$sim_err" >&2
  exit 1
}

start_sim "$sim" "$sim_out" "$sim_err"
start_xvfb
NO_COLOR=1 "$exe" --host 127.0.0.1 --port "$SIM_PORT" --ibkr-rows 8 --depth 7 aapl >"$log" 2>&1 &
APP_PID=$!

wait_until 120 find_window 'AAPL Orderstack' || fail "no window titled 'AAPL Orderstack'"

# Pixel counts of the window's picture. The window is 1100 x 600: the book fills the width left
# of the 320 px tape; its level rows start below the toolbar, company strip, header and
# top-of-book rows (about 110 px down; 125 stays clear of the top-of-book prices) and end above
# the footer.
snap() { import -window "$WINDOW" "$1" 2>/dev/null; }
# count FILE WxH+X+Y COLOUR: pixels of the region within 20% of COLOUR.
count() {
  convert "$1" -crop "$2" +repage -fuzz 20% -fill black +opaque "$3" -fill white -opaque "$3" \
    -format '%[fx:round(mean * w * h)]' info:
}
bid_green='#00c850' ask_red='#dc3232' muted='#888888'
# Tape rows are 20 px high from y = 103; grey time stamps in the second row mean two trades.
book_bids=380x440+0+125 book_asks=380x440+400+125 tape_rows=318x18+782+124
# Green on the bid half, red on the ask half: a level's price and size together give about 100
# pixels, so over 200 means at least two levels a side.
drawn() {
  snap "$shot" &&
    [ "$(count "$shot" "$book_bids" "$bid_green")" -gt 200 ] &&
    [ "$(count "$shot" "$book_asks" "$ask_red")" -gt 200 ] &&
    [ "$(count "$shot" "$tape_rows" "$muted")" -gt 100 ]
}
wait_until 120 drawn ||
  fail "book or tape not drawn: bids $(count "$shot" "$book_bids" "$bid_green"), asks $(count "$shot" "$book_asks" "$ask_red"), tape $(count "$shot" "$tape_rows" "$muted") pixels; see $shot"
# Under the bid prices no red, under the ask prices no green: the sides are not swapped.
[ "$(count "$shot" "$book_bids" "$ask_red")" -lt 20 ] || fail "red on the bid side; see $shot"
[ "$(count "$shot" "$book_asks" "$bid_green")" -lt 20 ] || fail "green on the ask side; see $shot"

addr="127.0.0.1:$SIM_PORT"
in_order "$log" \
  "Starting Quelmir GUI (" \
  "Connecting to IBKR at $addr (client_id=1100)" \
  "Connected to IBKR at $addr" \
  "AAPL: APPLE INC | Technology / Computers" \
  "Subscribing to market depth for AAPL (8 rows, smart_depth=true)" \
  "Subscribing to tick-by-tick trades for AAPL" || fail "AAPL start-up lines"
# Each subscription's own task reports it active, so that line may come before or after the
# other subscription's first line.
wait_until 60 in_order "$log" "Subscribing to market depth for AAPL (8 rows, smart_depth=true)" \
  "Market depth subscription active for AAPL" 2>/dev/null || fail "no depth activation line for AAPL"
wait_until 60 in_order "$log" "Subscribing to tick-by-tick trades for AAPL" \
  "Trade tick subscription active for AAPL" 2>/dev/null || fail "no trade activation line for AAPL"
grep -q '^recv REQ_MKT_DEPTH req_id=[0-9]* symbol=AAPL rows=8 smart=1$' "$sim_err" || fail "AAPL depth request"

# A symbol typed into the field: the field sits at the left of the toolbar.
xdotool mousemove --window "$WINDOW" 40 18 click 1
xdotool key ctrl+a
xdotool type --delay 50 msft
xdotool key Return
wait_until 60 title_is 'MSFT Orderstack' || fail "title after typing msft: $(xdotool getwindowname "$WINDOW")"
msft_depth() { grep -q "^recv REQ_MKT_DEPTH req_id=[0-9]* symbol=MSFT rows=$1 smart=1\$" "$sim_err"; }
wait_until 60 msft_depth 8 || fail "no MSFT depth request with 8 rows"
msft_lines() {
  in_order "$log" \
    "Subscribing to tick-by-tick trades for AAPL" \
    "Connecting to IBKR at $addr (client_id=1100)" \
    "Connected to IBKR at $addr" \
    "MSFT: MICROSOFT CORP | Technology / Software" \
    "Subscribing to market depth for MSFT (8 rows, smart_depth=true)" \
    "Subscribing to tick-by-tick trades for MSFT" &&
    in_order "$log" "Subscribing to market depth for MSFT (8 rows" "Market depth subscription active for MSFT" &&
    in_order "$log" "Subscribing to tick-by-tick trades for MSFT" "Trade tick subscription active for MSFT" &&
    in_order "$log" "Market depth subscription active for AAPL" "Market depth stream ended for AAPL"
}
wait_until 60 msft_lines 2>/dev/null || { msft_lines; fail "MSFT switch lines"; }

# Depth keys act outside the field: a click into the book moves the focus there. The depth
# value is shown at the right end of the toolbar: its digits must change with each key and come
# back to those of depth 8 after "+" to 9 and "-". (Only the digits: the slider's thumb and the
# labels beside it are anti-aliased a little differently from one repaint to the next.)
xdotool mousemove --window "$WINDOW" 300 400 click 1
depth_area=40x26+1015+5
# depth_picture NAME: crops the depth value from a fresh screenshot into app-depth-NAME.png.
depth_picture() { snap "$artifacts/app-now.png" && convert "$artifacts/app-now.png" -crop "$depth_area" +repage "$artifacts/app-depth-$1.png"; }
pixels_apart() { compare -fuzz 20% -metric AE "$artifacts/app-depth-$1.png" "$artifacts/app-depth-$2.png" null: 2>&1; }
changed_from() { depth_picture now && [ "$(pixels_apart now "$1")" -gt 8 ]; }
# Nearer the digits of $1 than those of $2 by far.
back_to() { depth_picture now && [ $(($(pixels_apart now "$1") * 3)) -lt "$(pixels_apart now "$2")" ]; }
depth_picture 7
xdotool key plus
wait_until 30 changed_from 7 || fail "the depth value did not change after '+'"
depth_picture 8
xdotool key plus
# 8 rows do not cover a depth of 9: the feed restarts with 9 + 5 rows.
wait_until 60 msft_depth 14 || fail "a depth of 9 over 8 rows did not resubscribe MSFT with 14 rows"
# The old subscription notices its dropped queue only at its next record, so its end line may
# come after the new subscription's lines.
restarted() {
  in_order "$log" "Subscribing to market depth for MSFT (8 rows, smart_depth=true)" \
    "Subscribing to market depth for MSFT (14 rows, smart_depth=true)" \
    "Market depth subscription active for MSFT" &&
    in_order "$log" "Subscribing to market depth for MSFT (8 rows, smart_depth=true)" \
      "Market depth stream ended for MSFT"
}
wait_until 60 restarted 2>/dev/null || { restarted; fail "no restart of the MSFT depth subscription with 14 rows in the log"; }
wait_until 30 changed_from 8 || fail "the depth value did not change after the second '+'"
depth_picture 9
xdotool key minus
wait_until 30 back_to 8 9 || fail "the depth value did not return to 8 after '-'"
# Neither depth 8 under 8 rows nor depth 8 under 14 rows asks for a new subscription.
[ "$(grep -c '^recv REQ_MKT_DEPTH req_id=[0-9]* symbol=MSFT' "$sim_err")" -eq 2 ] ||
  fail "unexpected MSFT depth requests: $(grep REQ_MKT_DEPTH "$sim_err" | tr '\n' ';')"
snap "$artifacts/app-msft.png"

xdotool key ctrl+w
exited() { ! kill -0 "$APP_PID" 2>/dev/null; }
wait_until 60 exited || fail "still running after Ctrl+W"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ "$status" -eq 0 ] || fail "quelmir ended with status $status after Ctrl+W"
rm -f "$artifacts/app-now.png" "$artifacts/app-depth-now.png"
echo "application test passed; screenshots in $artifacts"
