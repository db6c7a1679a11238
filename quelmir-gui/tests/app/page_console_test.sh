#!/usr/bin/env bash
# The page's console in the whole application's log: the application as bench/web-cost.sh runs it
# (its page counting its own redraws and writing the counts to its console every second) against
# the simulator; the counts must reach the log under quelmir_gui::page, in the application's line
# layout, and show the book and the frames redrawn.
# Usage: page_console_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test page-console "$@"
open_session --rate 20 -- aapl
counted() {
  grep -Eq '^[0-9T:.-]+Z  INFO quelmir_gui::page: redraws book=[1-9][0-9]* tape=[0-9]+ frames=[1-9][0-9]*$' "$LOG"
}
wait_until 120 counted || fail "no redraw counts from the page's console in the log"
echo "page console test passed"
