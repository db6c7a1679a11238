#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "aggressor_rule.hpp"

namespace quelmir::app {

// The shares printed at one price by one kind of taker over a span.
struct PrintTotal {
  double price = 0;
  std::int64_t shares = 0;
  std::optional<TradeSide> side;

  friend bool operator==(const PrintTotal&, const PrintTotal&) = default;
};

// What traded at each price since the trader's connect, and in the last few seconds. The trade
// task adds every print of the regular tape as it arrives; the depth task reads it for the levels
// it shows. Prices are matched by the book's grouping key, so "at that price" means what a level
// means by it.
class TradedVolume {
 public:
  using Clock = std::chrono::steady_clock;
  // How far back the recent figures reach: a level's change is weighed over the same span.
  static constexpr Clock::duration kRecentSpan = std::chrono::seconds(5);
  // A gateway that sends prints at ever new prices must not grow the memory without end: past
  // this many prices the one farthest from the newest print is forgotten.
  static constexpr std::size_t kMaxPrices = 20'000;
  // Beyond this many prints within the recent span the oldest are forgotten early (a flood far
  // above any real stock's).
  static constexpr std::size_t kMaxRecentPrints = 100'000;

  struct AtPrice {
    std::int64_t shares = 0;
    std::int64_t bought = 0;
    friend bool operator==(const AtPrice&, const AtPrice&) = default;
  };

  void add(double price, std::int64_t size, std::optional<TradeSide> side, Clock::time_point at);
  // Drops the prints older than the recent span; the reads below then count what is left.
  void expire(Clock::time_point now);

  AtPrice since_connect(std::int64_t price_key) const;
  std::int64_t recent(std::int64_t price_key) const;
  // The prints that arrived from `from` until before `to` (within the recent span), added up by
  // price and side: lowest price first, at a price buys, then sells, then those without a side.
  std::vector<PrintTotal> prints_between(Clock::time_point from, Clock::time_point to) const;

 private:
  struct Print {
    Clock::time_point at;
    std::int64_t price_key = 0;
    double price = 0;
    std::int64_t shares = 0;
    std::optional<TradeSide> side;
  };
  void forget_oldest_print();

  std::map<std::int64_t, AtPrice> totals_;
  std::deque<Print> recent_prints_;
  std::unordered_map<std::int64_t, std::int64_t> recent_totals_;
};

}  // namespace quelmir::app
