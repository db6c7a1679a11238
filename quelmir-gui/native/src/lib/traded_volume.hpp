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

  // `after_rows`: the depth rows that had arrived on the print's connection before it
  // (SocketOrder::depth_rows).
  void add(double price, std::int64_t size, std::optional<TradeSide> side, Clock::time_point at,
           std::uint64_t after_rows = 0);
  // A new connection numbers its rows from the start: every print so far came before them.
  void new_connection();
  // Drops the prints older than the recent span; the reads below then count what is left.
  void expire(Clock::time_point now);

  AtPrice since_connect(std::int64_t price_key) const;
  // A print explains a fall of a book's level only if it arrived before the book's next row: the
  // fill of one after it has not reached the rows the book holds. So this leaves out the prints
  // that arrived after the row numbered `book_row` (none by default).
  static constexpr std::uint64_t kEveryPrint = ~std::uint64_t{0};
  std::int64_t recent(std::int64_t price_key, std::uint64_t book_row = kEveryPrint) const;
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
    std::uint64_t after_rows = 0;
  };
  void forget_oldest_print();
  // The shares of the recent prints at `price_key` that arrived after row `book_row`.
  std::int64_t shares_after_row(std::int64_t price_key, std::uint64_t book_row) const;

  std::map<std::int64_t, AtPrice> totals_;
  std::deque<Print> recent_prints_;
  std::unordered_map<std::int64_t, std::int64_t> recent_totals_;
};

}  // namespace quelmir::app
