#!/usr/bin/env bash
# Who took each trade, in the real window: against a fixed book the gateway plays a scripted tape,
# and the tape header must show the running delta the script's comments work out. The page's text
# is read through the probe build, which writes the header's delta to the log as it changes.
# Usage: order_flow_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM DEPTH_SCRIPT TRADE_SCRIPT ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test order-flow "$@"
depth_script=$3
trade_script=$4
SHOT="$artifacts/order-flow.png"
QUELMIR_PROBE_TEXT='#tas-delta' open_session --depth-script "$depth_script" --trade-script "$trade_script" -- aapl
# U+0394, and U+2212 for the minus sign.
delta_shown() { grep -q "text #tas-delta=Δ −1,350\$" "$LOG"; }
wait_until 120 delta_shown || fail "the tape header never showed Δ −1,350; it showed: $(grep -o 'text #tas-delta=.*' "$LOG" | tr '\n' ' ')"
snap "$SHOT"
echo "order flow test passed; screenshot $SHOT"
