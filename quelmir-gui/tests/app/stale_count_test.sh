#!/usr/bin/env bash
# Stale data says how stale, in the real window: the simulated gateway goes silent (its socket
# open, nothing sent), and the status counts the silence up second by second, with no message
# arriving, and says since when. The status is read through the probe build.
# Usage: stale_count_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test stale-count "$@"
scenario="$artifacts/stale-count.scenario"
echo 'after 40 depth silence' >"$scenario"
QUELMIR_PROBE_TEXT='#status-text' open_session --scenario "$scenario" -- aapl

# The counts the status showed while stale, in order, and the times it named.
stale_lines() { grep -o 'text #status-text=Stale: last update [0-9:]* · no data for [0-9]* s$' "$LOG"; }
counts() { stale_lines | sed 's/.*no data for \([0-9]*\) s$/\1/'; }
since() { stale_lines | sed 's/.*last update \([0-9:]*\) .*/\1/' | sort -u; }
counted_to() { [ "$(counts | tail -n 1)" -ge "$1" ] 2>/dev/null; }

# The link watch asks a quiet gateway after 10 s and calls it stale 2 s later; the link is given
# up at 20 s, so the count is watched from 12 s to 16 s.
wait_until 60 counted_to 12 || fail "the status never said 'Stale: last update HH:MM:SS · no data for N s'"
wait_until 30 counted_to 16 || fail "the count stopped at $(counts | tail -n 1) s"
first=$(counts | head -n 1)
[ "$first" -le 13 ] || fail "the first stale count was $first s"
expected=$(seq "$first" "$(counts | tail -n 1)")
[ "$(counts)" = "$expected" ] || fail "the count did not step by one second: $(counts | tr '\n' ' ')"
[[ "$(since)" =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] || fail "the status named these last updates: $(since | tr '\n' ' ')"
grep -q '^conn [0-9]* silent$' "$SIM_ERR" || fail "the simulator never went silent"
echo "stale count test passed: $(counts | tr '\n' ' ')since $(since)"
