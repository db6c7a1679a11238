#!/usr/bin/env bash
# Started as the application menu starts it (the desktop entry's Exec line, which names no
# port), the viewer finds a gateway that listens only on one of the standard ports, TWS's, IB
# Gateway's or, last, the simulator's, draws its book and says in the log which port answered,
# and that it is simulated. Before that, a mistyped option is named on standard error, in the
# log and in the window, which opens with all defaults but the symbol, and streams it.
# The simulator listens on a real standard port of loopback, the deepest whose ports before it
# nothing listens on; when 7497 is taken on this machine (a running TWS), the test is skipped (77).
# Usage: gateway_search_test.sh QUELMIR QUELMIR_SIM DESKTOP_ENTRY ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test search "$@"
entry=$3
SHOT="$artifacts/search-aapl.png"

# The order the viewer looks in: the broker's ports, then the simulator's.
plan=(7497 4002 7496 4001 30401)
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# The deepest standard port before the first one something already listens on: every port the
# viewer tries before it is refused.
port=
for candidate in "${plan[@]}"; do
  listening "$candidate" && break
  port=$candidate
done
if [ -z "$port" ]; then
  echo "SKIPPED: something listens on 127.0.0.1:7497 already"
  exit 77
fi

"$sim" --host 127.0.0.1 --port "$port" --rate 50 >"$SIM_OUT" 2>"$SIM_ERR" &
# shellcheck disable=SC2034  # stopped by stop_session
SIM_PID=$!
if ! wait_until 60 sim_listening "$SIM_OUT"; then
  grep -q 'cannot listen' "$SIM_ERR" && { echo "SKIPPED: $(cat "$SIM_ERR")"; exit 77; }
  fail "the simulator did not start on port $port"
fi
start_xvfb

# A mistyped option: the line on standard error, the WARN in the log, and a window with all
# defaults but the symbol, AAPL, whose feed starts (from the port search: --prot's 7497 is
# dropped with the rest). The window says it too, in amber under the toolbar.
typo_err="$artifacts/search-typo.err"
typo_log="$artifacts/search-typo.log"
said='Unknown option --prot; starting with defaults for everything but the symbol AAPL'
notice_strip=1000x14+0+40
stale_amber='#e8a317'
notice_shown() { snap "$SHOT" && [ "$(count "$SHOT" "$notice_strip" "$stale_amber")" -gt 150 ]; }
NO_COLOR=1 "$exe" AAPL --prot 7497 >"$typo_log" 2>"$typo_err" &
APP_PID=$!
wait_until 120 find_window 'AAPL (simulated) Orderstack' ||
  fail "quelmir AAPL --prot 7497 opened no window titled 'AAPL (simulated) Orderstack': $(cat "$typo_log")"
wait_until 60 notice_shown || fail "the window does not say the command line was not understood; see $SHOT"
cp "$SHOT" "$artifacts/search-typo.png"
kill "$APP_PID" 2>/dev/null || true
wait "$APP_PID" 2>/dev/null || true
APP_PID=
grep -qxF "quelmir: $said" "$typo_err" || fail "no line on standard error for --prot: $(cat "$typo_err")"
grep -qF " WARN quelmir_gui: $said" "$typo_log" || fail "no WARN line for --prot in the log: $(cat "$typo_log")"
grep -q 'Subscribing to market depth for AAPL' "$typo_log" || fail "the kept symbol was not connected to"


# The desktop entry's command, its field codes dropped, run with this build's quelmir first on
# the PATH.
command=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[a-zA-Z]//g')
[ -n "$command" ] || fail "no Exec line in $entry"
bin="$artifacts/search-bin"
mkdir -p "$bin"
ln -sf "$exe" "$bin/quelmir"
# shellcheck disable=SC2086  # the Exec line is a command with its arguments
NO_COLOR=1 PATH="$bin:$PATH" $command >"$LOG" 2>&1 &
APP_PID=$!
wait_until 120 find_window 'Orderstack' || fail "'$command' opened no window titled 'Orderstack'"

# The symbol field sits at the left of the toolbar. Keys typed while the page is still loading
# are lost (a feed for "APL" may start): the symbol is typed again until AAPL's feed starts.
type_symbol() {
  xdotool mousemove --window "$WINDOW" 40 18 click 1
  xdotool key ctrl+a
  xdotool type --delay 50 aapl
  xdotool key Return
  wait_until 10 title_is 'AAPL (simulated) Orderstack' 2>/dev/null
}
wait_until 120 type_symbol || fail "no connect after typing aapl: $(xdotool getwindowname "$WINDOW")"
wait_until 120 drawn || fail "book or tape not drawn: $(drawn_counts)"
sides_apart || fail "a side's colour on the other side; see $SHOT"
! notice_shown || fail "a command-line notice for a command line without a fault; see $SHOT"

# Every port before the simulator's refused, in the viewer's order, then the simulator found.
addr="127.0.0.1:$port"
expected=()
for candidate in "${plan[@]}"; do
  [ "$candidate" = "$port" ] && break
  expected+=("Connecting to IBKR at 127.0.0.1:$candidate (client_id=1100)" "No gateway at 127.0.0.1:$candidate (")
done
in_order "$LOG" "${expected[@]}" \
  "Connecting to IBKR at $addr (client_id=1100)" \
  "Gateway notice 2199: Simulated gateway (quelmir-sim)" \
  "Connected to IBKR at $addr" \
  "Found the gateway on $addr, simulated" \
  "Subscribing to market depth for AAPL" || fail "the log does not show the search ending at $addr"
echo "gateway search test passed on $addr (simulated); screenshot $SHOT"
