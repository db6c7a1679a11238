#!/usr/bin/env bash
# The broker's row numbering in the window: new best prices inserted at the top push the other
# rows down, and a delete in the middle pulls the rows below it up. The gateway plays that
# stream at once and then stays quiet; the book must show three bid rows and four ask rows
# (read row by row from the picture; the book's own tests check every price and size).
# Usage: broker_rows_test.sh QUELMIR QUELMIR_SIM SCRIPT ARTIFACT_DIR
set -euo pipefail
exe=$1
sim=$2
script=$3
artifacts=$4
# shellcheck source=session.sh
. "$(dirname "$0")/session.sh"
# shellcheck source=book_picture.sh
. "$(dirname "$0")/book_picture.sh"

SHOT="$artifacts/rows-aapl.png"
begin_app_test "$artifacts" rows

start_sim "$sim" "$SIM_OUT" "$SIM_ERR" --depth-script "$script"
start_xvfb
NO_COLOR=1 "$exe" --host 127.0.0.1 --port "$SIM_PORT" aapl >"$LOG" 2>&1 &
APP_PID=$!

wait_until 120 find_window 'AAPL (simulated) Orderstack' || fail "no window titled 'AAPL (simulated) Orderstack'"
shown() { snap "$SHOT" && [ "$(levels "$SHOT" bid)" -eq 3 ] && [ "$(levels "$SHOT" ask)" -eq 4 ]; }
wait_until 120 shown || fail "expected 3 bid and 4 ask rows, saw $(levels "$SHOT" bid) and $(levels "$SHOT" ask); see $SHOT"
sides_apart || fail "a side's colour on the other side; see $SHOT"
echo "broker rows test passed; screenshot $SHOT"
