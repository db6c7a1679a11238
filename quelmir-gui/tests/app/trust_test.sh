#!/usr/bin/env bash
# What the window shows is the named symbol's, and full colour means live. Against the simulated
# gateway under Xvfb: a start-up connect whose contract lookup never answers is never shown as
# "Disconnected" (no red dot) while it runs; a switch to a symbol the gateway refuses leaves no
# other symbol's book or company line and the idle title; Disconnect dims what stays on screen;
# and after Disconnect the depth keys never connect.
# Usage: trust_test.sh QUELMIR QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test trust "$@"
SHOT="$artifacts/trust-now.png"

# The status dot stands right of the button: of "Connect" while no feed is the user's, of the
# wider "Disconnect" while one is. Both spots leave out the button's red border. The company line
# fills the strip below the toolbar in muted grey.
idle_dot=8x14+181+12 feed_dot=10x14+201+12 company=1100x18+0+40
red_dot() { [ "$(count "$SHOT" "$idle_dot" "$ask_red")" -gt 20 ] || [ "$(count "$SHOT" "$feed_dot" "$ask_red")" -gt 20 ]; }
green_dot() { snap "$SHOT" && [ "$(count "$SHOT" "$feed_dot" "$bid_green")" -gt 20 ]; }
company_shown() { [ "$(count "$SHOT" "$company" "$muted")" -gt 40 ]; }
# Full-colour sides anywhere in the book: a dimmed side's colours are far from these.
bright_book() { [ "$(count "$SHOT" "$book_bids" "$bid_green")" -gt 20 ] || [ "$(count "$SHOT" "$book_asks" "$ask_red")" -gt 20 ]; }

# 1. A slow start-up connect: the lookup waits for its time limit before the feed goes live.
start_gateway --no-contract-answer
start_xvfb
start_app aapl
wait_until 120 find_window 'AAPL Orderstack' || fail "no window titled 'AAPL Orderstack' while connecting"
# Every picture until the dot turns green: not one red dot among them.
pictures=0
until green_dot; do
  red_dot && { cp "$SHOT" "$artifacts/trust-red-while-connecting.png"; fail "a red dot while the start-up connect runs; see $artifacts/trust-red-while-connecting.png"; }
  pictures=$((pictures + 1))
  [ "$pictures" -lt 600 ] || fail "the slow start-up connect never went live"
done
[ "$pictures" -gt 0 ] || fail "live before any picture: the lookup did not hold the start"
stop_app
stop_sim

# 2. A refused symbol after a live one.
start_gateway
open_window msft
wait_until 120 drawn || fail "MSFT's book not drawn: $(drawn_counts)"
company_shown || fail "no company line for MSFT; see $SHOT"
type_symbol() {
  xdotool mousemove --window "$WINDOW" 40 18 click 1
  xdotool key ctrl+a
  xdotool type --delay 50 "$1"
}
type_symbol zzzz
xdotool key Return
refused() { grep -q 'Feed for ZZZZ ended and is not started again' "$LOG"; }
wait_until 60 refused || fail "ZZZZ was not refused"
wait_until 30 title_is 'Orderstack' || fail "title after the refusal: $(xdotool getwindowname "$WINDOW")"
# The page draws a moment after the title changes: it must come to show the refusal (a red dot)
# with nothing of MSFT's, and stay so.
refusal_shown() { snap "$SHOT" && red_dot && ! bright_book && ! company_shown; }
wait_until 30 refusal_shown || fail "the refusal not shown, or MSFT's book or company line still there; see $SHOT"
cp "$SHOT" "$artifacts/trust-refused.png"

# 3. Disconnect dims the book (the page tests weigh the tape's opacity too); the depth keys then
# never connect.
type_symbol msft
xdotool key Return
wait_until 60 title_is 'MSFT (simulated) Orderstack' || fail "title after typing msft: $(xdotool getwindowname "$WINDOW")"
wait_until 120 drawn || fail "MSFT's book not drawn again: $(drawn_counts)"
# The Connect button stands right of the symbol field.
xdotool mousemove --window "$WINDOW" 110 18 click 1
disconnected() { snap "$SHOT" && red_dot; }
wait_until 30 disconnected || fail "no red dot after Disconnect; see $SHOT"
cp "$SHOT" "$artifacts/trust-disconnected.png"
! bright_book || fail "the book at full colour after Disconnect; see $artifacts/trust-disconnected.png"
hellos=$(grep -c '^recv HELLO' "$SIM_ERR")
xdotool mousemove --window "$WINDOW" 300 400 click 1
for _ in 1 2 3 4 5 6; do xdotool key plus; done
# Long enough for a settled depth to have been acted on; the check can only pass wrongly on a
# slow machine, never fail without cause.
sleep 3
[ "$(grep -c '^recv HELLO' "$SIM_ERR")" -eq "$hellos" ] || fail "a depth key connected after Disconnect"
disconnected || fail "no longer disconnected after the depth keys; see $SHOT"
echo "trust test passed; screenshots in $artifacts"
