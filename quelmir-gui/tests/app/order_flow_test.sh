#!/usr/bin/env bash
# Who took each trade, in the real window: against a fixed book the gateway plays a scripted tape,
# and the tape header must show the running delta the script's comments work out. The page's text
# is read through the probe build, which writes the header's delta to the log as it changes.
# Usage: order_flow_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM DEPTH_SCRIPT TRADE_SCRIPT ARTIFACT_DIR
set -euo pipefail
exe=$1
sim=$2
depth_script=$3
trade_script=$4
artifacts=$5
# shellcheck source=session.sh
. "$(dirname "$0")/session.sh"
# shellcheck source=book_picture.sh
. "$(dirname "$0")/book_picture.sh"

SHOT="$artifacts/order-flow.png"
begin_app_test "$artifacts" order-flow
start_sim "$sim" "$SIM_OUT" "$SIM_ERR" --depth-script "$depth_script" --trade-script "$trade_script"
start_xvfb
QUELMIR_PROBE_TEXT='#tas-delta' start_app aapl

wait_until 120 find_window 'AAPL (simulated) Orderstack' || fail "no window titled 'AAPL (simulated) Orderstack'"
# U+0394, and U+2212 for the minus sign.
delta_shown() { grep -q "text #tas-delta=Δ −1,350\$" "$LOG"; }
wait_until 120 delta_shown || fail "the tape header never showed Δ −1,350; it showed: $(grep -o 'text #tas-delta=.*' "$LOG" | tr '\n' ' ')"
snap "$SHOT"
echo "order flow test passed; screenshot $SHOT"
