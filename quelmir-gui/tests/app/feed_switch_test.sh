#!/usr/bin/env bash
# Switching symbols under a busy feed: six switches between AAPL and MSFT at 1,000 depth messages a
# second (some 50 trades a second), each typed as a trader does ("/", the symbol, Enter). The tape of
# each symbol must never show a print of the other: the simulator quotes AAPL near 190 and MSFT near
# 412, so the price tells whose a print is. The page's tape prices are read through the probe
# build, which writes them to the log whenever they change.
# Usage: feed_switch_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test feed-switch "$@"
SHOT="$artifacts/feed-switch.png"
QUELMIR_PROBE_TEXT='#tas-body td:nth-child(2)' open_session --rate 1000 -- aapl

# The tape lines of the probe since the latest trade subscription, with the symbol it was for:
# "SYMBOL price price ...", newest print first.
tape_lines() {
  awk '/Subscribing to tick-by-tick trades for / { symbol = $NF }
       /quelmir_gui::page: text #tas-body td:nth-child\(2\)=/ {
         sub(/.*=/, ""); print symbol " " $0
       }' "$LOG"
}
# The newest tape line shows at least N prints.
tape_holds() { [ "$(tape_lines | tail -n 1 | wc -w)" -gt "$1" ]; }
subscriptions() { grep -c "Subscribing to tick-by-tick trades for $1\$" "$LOG" || true; }

wait_until 120 tape_holds 20 || fail "no AAPL tape before the first switch"
# The clicks and keys go to the page, outside the symbol field.
xdotool mousemove --window "$WINDOW" 300 400 click 1
for n in 1 2 3 4 5 6; do
  if [ $((n % 2)) -eq 1 ]; then symbol=MSFT; else symbol=AAPL; fi
  before=$(subscriptions "$symbol")
  xdotool key slash
  xdotool type --delay 20 "$symbol"
  xdotool key Return
  wait_until 60 title_is "$symbol (simulated) Orderstack" || fail "switch $n: title $(xdotool getwindowname "$WINDOW")"
  started() { [ "$(subscriptions "$symbol")" -gt "$before" ]; }
  wait_until 60 started || fail "switch $n: no trade subscription for $symbol"
  # Enough of the new tape to have shown any print that came late from the feed before.
  new_tape() { tape_lines | tail -n 1 | awk -v s="$symbol" '$1 == s && NF > 21 { ok = 1 } END { exit !ok }'; }
  wait_until 60 new_tape || fail "switch $n: no $symbol tape of 20 prints"
done
snap "$SHOT"

# A print of AAPL below 300, of MSFT above: every line must hold only its symbol's.
others=$(tape_lines | awk '{ for (i = 2; i <= NF; i++) if (($1 == "AAPL") != ($i < 300)) { print; next } }')
[ -z "$others" ] || fail "prints of the other symbol in the tape: $(echo "$others" | head -n 3)"
[ "$(tape_lines | awk '$1 == "MSFT"' | wc -l)" -gt 0 ] || fail "no MSFT tape read"
echo "feed switch test passed; screenshot $SHOT"
