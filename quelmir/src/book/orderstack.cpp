/*
 * Keeps the bid and ask rows of one symbol as the feed's position-based inserts, updates and
 * deletes arrive. apply_update is the path by which the feed changes the rows; updates that do not
 * fit the list are counted as anomalies and, where possible, still applied. The price queries scan
 * the rows on each call rather than trust their order, which in_price_order checks separately.
 */
#include "quelmir/book/orderstack.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace quelmir {
namespace {

template <class Better>
std::optional<double> best_price(const Orderstack::Rows& rows, Better better) {
  std::optional<double> best;
  for (const auto& row : rows) {
    // NaN compares false with everything: taken as best it would stick, so it is skipped.
    if (!row.shown() || std::isnan(row.price)) continue;
    if (!best || better(row.price, *best)) best = row.price;
  }
  return best;
}

// Raising the request to at least 1 before the cast keeps a negative number from becoming a huge
// limit.
std::size_t row_limit_for(std::int32_t requested_rows) {
  return static_cast<std::size_t>(std::max<std::int32_t>(requested_rows, 1)) +
         Orderstack::kRowMargin;
}

}  // namespace

Orderstack::Orderstack(std::string symbol, std::int32_t requested_rows)
    : symbol(std::move(symbol)), row_limit_(row_limit_for(requested_rows)) {}

// Rows already held are not trimmed; the new limit takes effect at the next insert.
void Orderstack::set_requested_rows(std::int32_t requested_rows) {
  row_limit_ = row_limit_for(requested_rows);
}

void Orderstack::apply_update(DepthUpdate update) {
  ++update_count;
  // A reset is handled before the position is looked at, so it clears both sides whatever position
  // or side it carries.
  if (update.operation == DepthOperation::Reset) {
    clear_rows();
    return;
  }
  if (update.position < 0) {
    ++anomalies.negative;
    return;
  }
  Rows& rows = update.side == BookSide::Ask ? asks : bids;
  const auto position = static_cast<std::size_t>(update.position);
  const bool at_or_past_end = position >= rows.size();

  if (update.operation == DepthOperation::Delete) {
    if (at_or_past_end) {
      ++anomalies.past_end;
      return;
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(position));
    return;
  }

  BookRow row{std::move(update.market_maker), update.price, update.size};
  if (update.operation == DepthOperation::Update && !at_or_past_end) {
    rows[position] = std::move(row);
    return;
  }
  // An insert, or an update of a row the list does not have: either way the row goes in.
  if (update.operation == DepthOperation::Update || position > rows.size()) ++anomalies.past_end;
  // At the limit, a row aimed at or past the end is dropped, while one aimed inside pushes out the
  // last row, so the list grows no further.
  if (rows.size() >= row_limit_) {
    ++anomalies.over_limit;
    if (at_or_past_end) return;
    rows.pop_back();
  }
  // A position beyond the end is clamped: position 7 in a list of 3 appends at index 3.
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(std::min(position, rows.size())),
              std::move(row));
}

void Orderstack::clear_rows() {
  bids.clear();
  asks.clear();
}

std::optional<double> Orderstack::best_bid() const {
  return best_price(bids, std::greater<>{});
}

std::optional<double> Orderstack::best_ask() const {
  return best_price(asks, std::less<>{});
}

// Negative when the book is crossed: a bid of 10.02 over an ask of 10.00 gives about -0.02.
std::optional<double> Orderstack::spread() const {
  const auto bid = best_bid();
  const auto ask = best_ask();
  if (!bid || !ask) return std::nullopt;
  return *ask - *bid;
}

bool Orderstack::in_price_order(BookSide side) const {
  const Rows& rows = side == BookSide::Ask ? asks : bids;
  std::optional<double> previous;
  for (const auto& row : rows) {
    if (!row.shown() || std::isnan(row.price)) continue;
    // Equal neighbours pass, since several market makers can quote one price: bids 10.02, 10.02,
    // 10.00 are in order, 10.00, 10.02 are not.
    if (previous && (side == BookSide::Ask ? row.price < *previous : row.price > *previous)) {
      return false;
    }
    previous = row.price;
  }
  return true;
}

}  // namespace quelmir
