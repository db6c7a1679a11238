#include "aggressor_rule.hpp"

#include <algorithm>
#include <cmath>
#include <quelmir/book/saturating.hpp>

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
  if (!at_or_below(price, *last_price_)) return TradeSide::buy;
  if (!at_or_above(price, *last_price_)) return TradeSide::sell;
  return last_side_;
}

Aggression TapeFlow::take(double price, std::int64_t size, bool off_tape, const Touch& touch) {
  const Aggression aggression = rule.classify(price, off_tape, touch);
  // A print has at least one whole share; the floor keeps the negation below defined. A
  // gateway's absurd sizes stop the delta at the ends of its range instead of wrapping it.
  const std::int64_t shares = std::max<std::int64_t>(size, 0);
  if (aggression.side) {
    delta = saturating_add(delta, *aggression.side == TradeSide::buy ? shares : -shares);
  }
  return aggression;
}

}  // namespace quelmir::app
