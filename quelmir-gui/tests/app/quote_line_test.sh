#!/usr/bin/env bash
# The quote line and what the account may see, in the real window against the simulated gateway
# under Xvfb: the day's figures on screen and a halt shown across the book and cleared; an account
# without live top of book shown delayed figures, marked so; venues the account lacks named; and a
# refused book told in its place while the tape runs beside it, and a refused tape beside a
# running book. The texts are read through the
# probe build, a screenshot kept of each case.
# Usage: quote_line_test.sh QUELMIR_REDRAW_PROBE QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test quote-line "$@"
SHOT="$artifacts/quote-line-now.png"
# The quote line (its mark and the venues' marker within), the halt across the book, the words in
# place of a refused stream, and the tape's latest price.
export QUELMIR_PROBE_TEXT='#quote-line, #halt-banner, #book-refusal, #tape-refusal, #tas-body tr:first-child td:nth-child(2)'

# Everything the window showed of them, latest last.
shown() { grep -F "text $QUELMIR_PROBE_TEXT=" "$LOG" | sed 's/.*text [^=]*=//'; }
latest() { shown | tail -n 1; }
showing() { latest | grep -qE -- "$1"; }
# The figures as the page writes them: "Last190.5100", "Vol12,345,600".
figures='Last[0-9]+\.[0-9]{4}.*Vol[0-9,]+.*High[0-9]+\.[0-9]{4}.*Low[0-9]+\.[0-9]{4}'
keep() { snap "$SHOT" && cp "$SHOT" "$artifacts/$1.png"; }
# One case: the gateway with these options, the window for AAPL, the case's checks, then both
# stopped. The X server stays.
start_xvfb
begin_case() { start_gateway "$@" && open_window aapl; }
end_case() {
  stop_app
  stop_sim
  : >"$LOG"
}

# 1. Live figures, and a halt five seconds into the session for six.
begin_case --halt 5,6
wait_until 60 showing "$figures" || fail "no quote figures on screen: $(latest)"
showing 'Delayed|Frozen' && fail "live figures marked as not live: $(latest)"
wait_until 60 showing 'HALTED' || fail "the halt was not shown: $(latest)"
keep quote-line-halted
wait_until 60 eval '! showing HALTED' || fail "the halt was not cleared: $(latest)"
showing "$figures" || fail "the figures gone after the halt: $(latest)"
keep quote-line-live
end_case

# 2. No live top of book: delayed figures, marked.
begin_case --quote-permission delayed
wait_until 60 showing "Delayed.*$figures|$figures.*Delayed" || fail "no delayed figures marked so: $(latest)"
grep -q 'recv REQ_MARKET_DATA_TYPE type=3' "$SIM_ERR" || fail "delayed figures never asked for"
keep quote-line-delayed
end_case

# 3. Venues whose depth the account lacks are named in the window.
begin_case --missing-depth-venues ARCA,NYSENAT
wait_until 60 showing 'No depth: ARCA, NYSENAT' || fail "the missing venues not named: $(latest)"
keep quote-line-venues
end_case

# 4. The book refused: its words in its place, the feed not ended, the tape and the quote running.
begin_case --reject-depth 10092
wait_until 60 showing 'Depth refused by IB' || fail "the refused book not told: $(latest)"
# The tape's price closes the text; the quote line's figures stand before the venues' marker.
tape_prices() { shown | grep -oE ' [0-9]+\.[0-9]{4} ?$' | sort -u | wc -l; }
wait_until 60 eval '[ "$(tape_prices)" -ge 3 ]' || fail "the tape did not run beside the refused book: $(latest)"
showing "$figures" || fail "no quote figures beside the refused book: $(latest)"
grep -q 'reconnecting in' "$LOG" && fail "the refused book made the feed reconnect"
[ "$(grep -c '^recv REQ_MKT_DEPTH' "$SIM_ERR")" -eq 1 ] || fail "depth asked for again after the refusal"
keep quote-line-depth-refused
end_case

# 5. The tape refused: its words in its place, the book and the quote line running.
begin_case --reject-ticks 10189
wait_until 60 showing 'Trades refused by IB' || fail "the refused tape not told: $(latest)"
book_drawn() {
  snap "$SHOT" && [ "$(count "$SHOT" "$book_bids" "$bid_green")" -gt 200 ] &&
    [ "$(count "$SHOT" "$book_asks" "$ask_red")" -gt 200 ]
}
wait_until 120 book_drawn || fail "no book beside the refused tape: $(drawn_counts)"
showing "$figures" || fail "no quote figures beside the refused tape: $(latest)"
grep -q 'reconnecting in' "$LOG" && fail "the refused tape made the feed reconnect"
keep quote-line-tape-refused
end_case
echo "quote line test passed; screenshots in $artifacts"
