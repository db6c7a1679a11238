#include "aggressor_rule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelmir::app {

namespace {

// Prices travel as doubles: a print at the ask, or at exactly 70 % of the spread, must not
// read as a hair below it.
bool at_or_above(double price, double level) {
  return price >= level - 1e-9 * std::max(1.0, std::abs(level));
}

bool at_or_below(double price, double level) {
  return price <= level + 1e-9 * std::max(1.0, std::abs(level));
}

constexpr double kBuyShare = 0.7;   // at or above this share of the spread: a buy
constexpr double kSellShare = 0.3;  // at or below: a sell

// A gateway may print absurd sizes; the running delta stops at the ends of its range.
std::int64_t moved_delta(std::int64_t delta, TradeSide side, std::int64_t size) {
  using Limits = std::numeric_limits<std::int64_t>;
  std::int64_t moved = 0;
  if (side == TradeSide::buy) {
    if (!__builtin_add_overflow(delta, size, &moved)) return moved;
    return size > 0 ? Limits::max() : Limits::min();
  }
  if (!__builtin_sub_overflow(delta, size, &moved)) return moved;
  return size > 0 ? Limits::min() : Limits::max();
}

}  // namespace

std::string_view side_name(TradeSide side) {
  return side == TradeSide::buy ? "buy" : "sell";
}

Aggression AggressorRule::classify(double price, bool off_tape, const Touch& touch) {
  // Late, averaged or otherwise conditioned prints say nothing of who is pressing now, and
  // would mislead the tick rule for the trades after them.
  if (off_tape) return {};

  Aggression result;
  const bool two_sided = touch.live && touch.bid && touch.ask && *touch.bid < *touch.ask;
  if (!two_sided) {
    result = {by_tick(price), false};
  } else if (at_or_above(price, *touch.ask)) {
    result = {TradeSide::buy, true};
  } else if (at_or_below(price, *touch.bid)) {
    result = {TradeSide::sell, true};
  } else {
    const double spread = *touch.ask - *touch.bid;
    if (at_or_above(price, *touch.bid + kBuyShare * spread)) {
      result = {TradeSide::buy, true};
    } else if (at_or_below(price, *touch.bid + kSellShare * spread)) {
      result = {TradeSide::sell, true};
    } else {
      result = {by_tick(price), true};
    }
  }
  if (!result.side) result.certain = false;
  last_price_ = price;
  if (result.side) last_side_ = result.side;
  return result;
}

std::optional<TradeSide> AggressorRule::by_tick(double price) const {
  if (!last_price_) return std::nullopt;
  if (price > *last_price_ && !at_or_below(price, *last_price_)) return TradeSide::buy;
  if (price < *last_price_ && !at_or_above(price, *last_price_)) return TradeSide::sell;
  return last_side_;
}

Aggression TapeFlow::take(double price, std::int64_t size, bool off_tape, const Touch& touch) {
  const Aggression aggression = rule.classify(price, off_tape, touch);
  if (aggression.side) delta = moved_delta(delta, *aggression.side, size);
  return aggression;
}

}  // namespace quelmir::app
