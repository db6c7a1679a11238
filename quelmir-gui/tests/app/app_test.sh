#!/usr/bin/env bash
# The whole application under Xvfb against the simulated gateway: start-up connect for a symbol
# from the command line (title, log lines, book and tape drawn), a symbol typed into the field,
# the depth keys (a depth change never reconnects), and Ctrl+W.
# Usage: app_test.sh QUELMIR QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test app "$@"
SHOT="$artifacts/app-aapl.png"
rm -f "$artifacts"/app-*.png

open_session -- --ibkr-rows 8 --depth 7 aapl

wait_until 120 drawn || fail "book or tape not drawn: $(drawn_counts)"
sides_apart || fail "a side's colour on the other side; see $SHOT"

addr="127.0.0.1:$SIM_PORT"
in_order "$LOG" \
  "Starting Quelmir GUI (" \
  "Connecting to IBKR at $addr (client_id=1100)" \
  "Connected to IBKR at $addr" \
  "AAPL: APPLE INC | Technology / Computers" \
  "Subscribing to market depth for AAPL (8 rows, smart_depth=true)" \
  "Subscribing to tick-by-tick trades for AAPL" || fail "AAPL start-up lines"
# Each subscription's own task reports it active, so that line may come before or after the
# other subscription's first line.
wait_until 60 in_order "$LOG" "Subscribing to market depth for AAPL (8 rows, smart_depth=true)" \
  "Market depth subscription active for AAPL" 2>/dev/null || fail "no depth activation line for AAPL"
wait_until 60 in_order "$LOG" "Subscribing to tick-by-tick trades for AAPL" \
  "Trade tick subscription active for AAPL" 2>/dev/null || fail "no trade activation line for AAPL"
grep -q '^recv REQ_MKT_DEPTH req_id=[0-9]* symbol=AAPL rows=8 smart=1$' "$SIM_ERR" || fail "AAPL depth request"

# A symbol typed into the field: the field sits at the left of the toolbar.
xdotool mousemove --window "$WINDOW" 40 18 click 1
xdotool key ctrl+a
xdotool type --delay 50 msft
xdotool key Return
wait_until 60 title_is 'MSFT (simulated) Orderstack' || fail "title after typing msft: $(xdotool getwindowname "$WINDOW")"
msft_depth() { grep -q "^recv REQ_MKT_DEPTH req_id=[0-9]* symbol=MSFT rows=$1 smart=1\$" "$SIM_ERR"; }
# The rows AAPL's book was found to need carry over to the next symbol.
wait_until 60 msft_depth '[0-9]*' || fail "no MSFT depth request"
msft_lines() {
  in_order "$LOG" \
    "Subscribing to tick-by-tick trades for AAPL" \
    "Connecting to IBKR at $addr (client_id=1100)" \
    "Connected to IBKR at $addr" \
    "MSFT: MICROSOFT CORP | Technology / Software" \
    "Subscribing to market depth for MSFT (" \
    "Subscribing to tick-by-tick trades for MSFT" &&
    in_order "$LOG" "Subscribing to market depth for MSFT (" "Market depth subscription active for MSFT" &&
    in_order "$LOG" "Subscribing to tick-by-tick trades for MSFT" "Trade tick subscription active for MSFT" &&
    in_order "$LOG" "Market depth subscription active for AAPL" "Market depth stream ended for AAPL"
}
wait_until 60 msft_lines 2>/dev/null || { msft_lines; fail "MSFT switch lines"; }

# Depth keys act outside the field: a click into the book moves the focus there. The depth
# value's digits must change with each key and come back to those of depth 8 after "+" to 9 and
# "-".
xdotool mousemove --window "$WINDOW" 300 400 click 1
depth="$artifacts/app-depth"
changed_from() { depth_picture "$depth" now && [ "$(depth_pixels_apart "$depth" now "$1")" -gt 8 ]; }
# Nearer the digits of $1 than those of $2 by far.
back_to() { depth_picture "$depth" now && [ $(($(depth_pixels_apart "$depth" now "$1") * 3)) -lt "$(depth_pixels_apart "$depth" now "$2")" ]; }
depth_picture "$depth" 7
xdotool key plus
wait_until 30 changed_from 7 || fail "the depth value did not change after '+'"
depth_picture "$depth" 8
xdotool key plus
wait_until 30 changed_from 8 || fail "the depth value did not change after the second '+'"
depth_picture "$depth" 9
xdotool key minus
wait_until 30 back_to 8 9 || fail "the depth value did not return to 8 after '-'"
# A depth change never reconnects: AAPL's connection and MSFT's are the only ones, and each
# further depth request for MSFT comes with the viewer's reason and after the cancel of the one
# before.
[ "$(grep -c '^recv HELLO' "$SIM_ERR")" -eq 2 ] || fail "a depth key made a new connection"
msft_requests=$(grep -c '^recv REQ_MKT_DEPTH req_id=[0-9]* symbol=MSFT' "$SIM_ERR")
[ "$msft_requests" -eq $((1 + $(grep -c 'Requesting depth for MSFT again with ' "$LOG"))) ] ||
  fail "MSFT depth requests without a reason logged: $(grep REQ_MKT_DEPTH "$SIM_ERR" | tr '\n' ';')"
snap "$artifacts/app-msft.png"

xdotool key ctrl+w
exited() { ! kill -0 "$APP_PID" 2>/dev/null; }
wait_until 60 exited || fail "still running after Ctrl+W"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ "$status" -eq 0 ] || fail "quelmir ended with status $status after Ctrl+W"
rm -f "$artifacts/app-depth-window.png" "$artifacts/app-depth-now.png"
echo "application test passed; screenshots in $artifacts"
