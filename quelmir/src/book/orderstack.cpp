#include "quelmir/book/orderstack.hpp"

#include <cmath>
#include <functional>
#include <utility>

namespace quelmir {
namespace {

template <class Better>
std::optional<double> best_price(const Orderstack::Rows& rows, Better better) {
  std::optional<double> best;
  for (const auto& [position, row] : rows) {
    // NaN compares false with everything: taken as best it would stick, so it is skipped.
    if (std::isnan(row.price)) continue;
    if (!best || better(row.price, *best)) best = row.price;
  }
  return best;
}

}  // namespace

void Orderstack::apply_update(DepthUpdate update) {
  ++update_count;
  if (update.operation == DepthOperation::Reset) {
    bids.clear();
    asks.clear();
    return;
  }
  Rows& rows = update.side == BookSide::Ask ? asks : bids;
  // Insert and Update alike store the row; a size of 0 means the row is gone.
  if (update.operation != DepthOperation::Delete && update.size != 0) {
    rows.insert_or_assign(update.position,
                          BookRow{std::move(update.market_maker), update.price, update.size});
  } else {
    rows.erase(update.position);
  }
}

std::optional<double> Orderstack::best_bid() const {
  return best_price(bids, std::greater<>{});
}

std::optional<double> Orderstack::best_ask() const {
  return best_price(asks, std::less<>{});
}

std::optional<double> Orderstack::spread() const {
  const auto bid = best_bid();
  const auto ask = best_ask();
  if (!bid || !ask) return std::nullopt;
  return *ask - *bid;
}

}  // namespace quelmir
