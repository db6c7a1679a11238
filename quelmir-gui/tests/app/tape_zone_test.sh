#!/usr/bin/env bash
# The tape's times in the real window: UTC as the window opens, the exchange's zone after `t`.
# The simulator's AAPL trades in US/Eastern and prints at the wall clock's second, so the newest
# row after the key must read New York's time of now. The header and the tape's times are read
# through the probe build, which writes them to the log as they change.
# Usage: tape_zone_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test tape-zone "$@"
SHOT="$artifacts/tape-zone.png"
QUELMIR_PROBE_TEXT='#tas-time-head, #tas-body tr:first-child td:first-child' open_session --rate 100 -- aapl

# The newest probe line of the header and the newest row: "Time ZONE HH:MM:SS".
newest() { grep -o 'text #tas-time-head, #tas-body tr:first-child td:first-child=.*' "$LOG" | tail -n 1 | sed 's/.*=//'; }
shows() { newest | grep -Eq "^Time $1 [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\$"; }
wait_until 120 shows UTC || fail "the tape never showed a print under 'Time UTC'; last: $(newest)"
# The key goes to the page, outside the symbol field.
xdotool mousemove --window "$WINDOW" 300 400 click 1
xdotool key t
wait_until 60 shows ET || fail "after t the tape did not read 'Time ET'; last: $(newest)"

# Seconds between the time the newest row shows and New York's time of now, across midnight too.
off_by() {
  local shown now
  shown=$(newest | awk '{ split($3, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] }')
  now=$(TZ=America/New_York date +%H:%M:%S | awk '{ split($1, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] }')
  awk -v a="$shown" -v b="$now" 'BEGIN { d = (b - a) % 86400; if (d < 0) d += 86400; if (d > 43200) d = 86400 - d; print d }'
}
close_to_now() { [ "$(off_by)" -le 30 ]; }
wait_until 30 close_to_now || fail "the tape's ET time $(newest) is $(off_by) s from New York's $(TZ=America/New_York date +%T)"
snap "$SHOT"
echo "tape zone test passed; screenshot $SHOT"
