#!/usr/bin/env bash
# The broker's row numbering in the window: new best prices inserted at the top push the other
# rows down, and a delete in the middle pulls the rows below it up. The gateway plays that
# stream at once and then stays quiet; the book must show three bid rows and four ask rows
# (read row by row from the picture; the book's own tests check every price and size).
# Usage: broker_rows_test.sh QUELMIR QUELMIR_SIM SCRIPT ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test rows "$@"
script=$3
SHOT="$artifacts/rows-aapl.png"

open_session --depth-script "$script" -- aapl
shown() { snap "$SHOT" && [ "$(levels "$SHOT" bid)" -eq 3 ] && [ "$(levels "$SHOT" ask)" -eq 4 ]; }
wait_until 120 shown || fail "expected 3 bid and 4 ask rows, saw $(levels "$SHOT" bid) and $(levels "$SHOT" ask); see $SHOT"
sides_apart || fail "a side's colour on the other side; see $SHOT"
echo "broker rows test passed; screenshot $SHOT"
