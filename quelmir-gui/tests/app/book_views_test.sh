#!/usr/bin/env bash
# The book by price in the real window: against a gateway quoting every price from three venues,
# ten levels by venue take more rows than the default window holds; `v` shows the ten levels a
# side of `--depth 10` one row each, all in view, and `v` again brings the venue rows back. A
# screenshot of each view lands beside the log.
# Usage: book_views_test.sh QUELMIR QUELMIR_SIM ARTIFACT_DIR
set -euo pipefail
# shellcheck source=setup.sh
. "$(dirname "$0")/setup.sh"
setup_app_test book-views "$@"

open_session --venues-per-price 3 -- --depth 10 aapl
# The pointer off the book, so that no level panel covers the picture.
xdotool mousemove 1090 590

# rows_at_least N: the book by venue fills at least N rows a side.
SHOT="$artifacts/book-by-venue.png"
rows_at_least() { snap "$SHOT" && [ "$(levels "$SHOT" bid)" -ge "$1" ] && [ "$(levels "$SHOT" ask)" -ge "$1" ]; }
wait_until 120 rows_at_least 20 ||
  fail "by venue the book never filled 20 rows a side (bids $(levels "$SHOT" bid), asks $(levels "$SHOT" ask)); see $SHOT"

xdotool key v
SHOT="$artifacts/book-by-price.png"
ten_levels() { snap "$SHOT" && [ "$(levels "$SHOT" bid)" -eq 10 ] && [ "$(levels "$SHOT" ask)" -eq 10 ]; }
wait_until 60 ten_levels ||
  fail "by price expected 10 rows a side, saw $(levels "$SHOT" bid) and $(levels "$SHOT" ask); see $SHOT"
sides_apart || fail "a side's colour on the other side; see $SHOT"

xdotool key v
SHOT="$artifacts/book-by-venue-again.png"
wait_until 60 rows_at_least 20 || fail "v did not bring the venue rows back; see $SHOT"
echo "book views test passed; screenshots $artifacts/book-by-venue.png and $artifacts/book-by-price.png"
