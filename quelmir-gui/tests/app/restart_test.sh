#!/usr/bin/env bash
# The gateway restarts under a live feed, as TWS and IB Gateway do every night: every connection
# drops and new ones are refused for a few seconds. Without a click the window must turn amber
# while the feed is away, then come back live with a book drawn anew.
# Usage: restart_test.sh QUELMIR QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test restart "$@"
SHOT="$artifacts/restart-aapl.png"
scenario="$artifacts/restart-scenario.txt"
# Each new connection plays the scenario again: the next restart comes some ten seconds after
# the feed is back, time enough to see it live.
echo "after 600 messages restart 3" >"$scenario"

# The status dot sits in the toolbar, the only amber there is.
toolbar=1100x40+0+0 amber='#e8a317'
amber_dot() { snap "$SHOT" && [ "$(count "$SHOT" "$toolbar" "$amber")" -gt 20 ]; }
no_amber_dot() { snap "$SHOT" && [ "$(count "$SHOT" "$toolbar" "$amber")" -lt 5 ]; }

open_session --rate 50 --scenario "$scenario" -- aapl
wait_until 120 drawn || fail "the book was never drawn before the restart: $(drawn_counts)"
wait_until 120 grep -q '^restart: dropped 1 connection' "$SIM_ERR" || fail "the simulator did not restart"
wait_until 30 amber_dot || fail "no amber status while the gateway restarts; see $SHOT"
cp "$SHOT" "$artifacts/restart-away.png"
grep -q 'Feed for AAPL ended (the gateway closed the connection); reconnecting in 2 s (attempt 1)' "$LOG" ||
  fail "no line saying why and when the feed reconnects"
wait_until 120 grep -q 'Feed for AAPL is back' "$LOG" || fail "the feed did not come back"
wait_until 30 no_amber_dot || fail "still amber after the feed came back; see $SHOT"
wait_until 120 drawn || fail "no book drawn after the feed came back: $(drawn_counts)"
[ "$(grep -c '^recv REQ_MKT_DEPTH' "$SIM_ERR")" -ge 2 ] || fail "depth was not asked for again"
echo "restart test passed; screenshots $artifacts/restart-away.png and $SHOT"
