#!/usr/bin/env bash
# A start-up connect to a quiet stock: the gateway answers the depth request with the book's
# rows at once, sends two trades, and then nothing more. All of it arrives while the page is
# still loading, and nothing later would redraw it, so the window must show what came first.
# Usage: quiet_start_test.sh QUELMIR QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test quiet "$@"
SHOT="$artifacts/quiet-aapl.png"

# Eight rows a side: the whole book, then a few dozen changes, all at once; then nothing.
open_session --rate 0 --depth-messages 60 --trade-messages 2 -- --ibkr-rows 8 --depth 7 aapl
streams_done() { grep -q '^sent depth req_id=[0-9]* count=60$' "$SIM_ERR" && grep -q '^sent trades req_id=[0-9]* count=2$' "$SIM_ERR"; }
wait_until 60 streams_done || fail "the simulator did not send 60 rows and 2 trades"
wait_until 120 drawn || fail "the quiet book or its trades not drawn: $(drawn_counts)"
sides_apart || fail "a side's colour on the other side; see $SHOT"
echo "quiet start-up test passed; screenshot $SHOT"
