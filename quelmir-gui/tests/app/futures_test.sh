#!/usr/bin/env bash
# A future in the real window against the simulated gateway under Xvfb: `/es` opens the E-mini's
# nearest month that has not expired (the simulator lists the months by today's date, as IB does),
# named by its local symbol, with its name and month in the company line and its book at quarter
# points with two decimals and no venue columns; another month typed into the field replaces it,
# a root no exchange lists says so, and a stock after it reads as a stock again. The texts are read
# through the probe build; a screenshot is kept of each stage.
# Usage: futures_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test futures "$@"
export QUELMIR_PROBE_TEXT='#company-info, #status-text, #book-body td.bid-price, #book-body td.ask-price, #tas-body tr:first-child td:nth-child(2)'
export QUELMIR_PROBE_NUMBERS=1

shown() { grep -F "text $QUELMIR_PROBE_TEXT=" "$LOG" | sed 's/.*text [^=]*=//'; }
latest() { shown | tail -n 1; }
showing() { latest | grep -qE -- "$1"; }
# The prices of the newest probe line, book and tape, one a line: its words with a decimal point
# after the status line's gateway address.
prices() { latest | sed 's/.*, simulated //' | tr ' ' '\n' | grep -E '^[0-9]+\.[0-9]+$'; }
on_quarters() {
  local all
  all=$(prices)
  [ "$(wc -l <<<"$all")" -ge 10 ] && ! grep -qvE '^[0-9]+\.(00|25|50|75)$' <<<"$all"
}
with_four_decimals() {
  local all
  all=$(prices)
  [ "$(wc -l <<<"$all")" -ge 10 ] && ! grep -qvE '^[0-9]+\.[0-9]{4}$' <<<"$all"
}

# The E-mini's quarterly months from today's UTC date on: "H7 20270319" (code, year digit, last
# trade date, the third Friday), the nearest first.
es_months() {
  local year month day code first friday
  year=$(date -u +%Y)
  for n in $(seq 0 8); do
    month=$((3 + 3 * (n % 4)))
    day=$((year + n / 4))
    first=$(date -u -d "$day-$(printf %02d "$month")-01" +%u)
    friday=$((1 + (5 - first + 7) % 7 + 14))
    code=$(cut -c$((month / 3)) <<<"HMUZ")
    echo "$code$((day % 10)) $day$(printf %02d "$month")$(printf %02d "$friday")"
  done | awk -v today="$(date -u +%Y%m%d)" '$2 >= today'
}
month_name() { date -u -d "${1:0:4}-${1:4:2}-01" '+%b %Y'; }

read -r front front_last < <(es_months | head -n 1)
read -r next next_last < <(es_months | sed -n 2p)
start_gateway
start_xvfb
start_app /es
title="ES$front (simulated) Orderstack"
wait_until 120 find_window "$title" || fail "no window titled '$title'"

# 1. The nearest month: its name and month, its book and tape at quarter points, no venue column.
wait_until 60 showing "E-mini S&P 500 · $(month_name "$front_last")" || fail "company line: $(latest)"
showing "ES$front · 127\.0\.0\.1:$SIM_PORT, simulated" || fail "the status does not name ES$front: $(latest)"
wait_until 60 on_quarters || fail "the book and tape are not at quarter points with two decimals: $(prices | head -n 12 | tr '\n' ' ')"
grep -q "recv REQ_MKT_DEPTH .* smart=0" "$SIM_ERR" || fail "the depth request was not at the exchange"
grep -q "recv REQ_MKT_DEPTH .* smart=1" "$SIM_ERR" && fail "SMART depth asked for a future"
numbers() { grep -o 'numbers [0-9]*x[0-9]* .*' "$LOG" | tail -n 1; }
wait_until 30 eval 'numbers | grep -q "tape-prices="' || fail "the probe never checked the numbers"
numbers | grep -q ' cut=none' || fail "a number cut on screen: $(numbers)"
snap "$artifacts/futures-front.png"

# The field takes the key "/" and then the name, as a trader types it.
switch_to() {
  xdotool mousemove --window "$WINDOW" 300 400 click 1
  xdotool key slash
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# 2. Another month by its local symbol.
switch_to "/ES$next"
wait_until 60 title_is "ES$next (simulated) Orderstack" || fail "title after /ES$next: $(xdotool getwindowname "$WINDOW")"
wait_until 60 showing "E-mini S&P 500 · $(month_name "$next_last")" || fail "company line of ES$next: $(latest)"
wait_until 60 on_quarters || fail "ES$next not at quarter points: $(prices | head -n 12 | tr '\n' ' ')"
snap "$artifacts/futures-next.png"

# 3. A root no exchange lists: said, and nothing asked for it.
switch_to "/ZZ"
wait_until 60 showing "No future named /ZZ" || fail "no word on /ZZ: $(latest)"
grep -q "recv REQ_MKT_DEPTH .*ZZ" "$SIM_ERR" && fail "depth asked for /ZZ"

# 4. Back to a stock: four decimals and its company line.
switch_to "AAPL"
wait_until 60 title_is "AAPL (simulated) Orderstack" || fail "title after AAPL: $(xdotool getwindowname "$WINDOW")"
wait_until 60 showing " APPLE INC" || fail "AAPL's company line: $(latest)"
wait_until 60 with_four_decimals || fail "AAPL's prices: $(prices | head -n 12 | tr '\n' ' ')"
snap "$artifacts/futures-stock.png"
echo "futures test passed; screenshots in $artifacts/futures-*.png"
