#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <quelmir/book/orderstack.hpp>
#include <utility>
#include <vector>

#include "traded_volume.hpp"

namespace quelmir::app {

// What traded at one shown level's price, and how the level's size moved lately.
struct LevelFlow {
  std::int64_t traded = 0;  // shares at this price since the connect
  std::int64_t bought = 0;  // of them, the ones a buyer took
  // Over the recent span, net of what traded there then: size that came (the rise of the level's
  // size) and size that left without trading (its fall beyond the shares traded). None until the
  // book has been rebuilt for a whole span since it was last emptied, when every level would look
  // newly added.
  std::optional<std::int64_t> added;
  std::optional<std::int64_t> pulled;

  friend bool operator==(const LevelFlow&, const LevelFlow&) = default;
};

// The sizes of every level of the book as they stood at each snapshot over the recent span, so
// that a level shown now can be weighed against itself a span ago. Kept by the depth task alone.
class LevelHistory {
 public:
  using Clock = TradedVolume::Clock;

  // The rows before say nothing about the rows to come (a reset, a new request).
  void emptied() { records_.clear(); }
  void record(const Orderstack& book, Clock::time_point now);

  // One entry per level, in the levels' order. A level's fall is weighed against the prints that
  // arrived before the row after `book_row`, the last row the book holds (every print by default).
  std::vector<LevelFlow> flows(const std::vector<AggregatedLevel>& levels, BookSide side,
                               const TradedVolume& traded, Clock::time_point now,
                               std::uint64_t book_row = TradedVolume::kEveryPrint);

 private:
  // Each level's total size by its price key, in key order.
  using Sizes = std::vector<std::pair<std::int64_t, std::int64_t>>;
  struct Record {
    Clock::time_point at;
    Sizes bids;
    Sizes asks;
  };
  // The newest record at least a span old: how the book stood a span ago.
  const Record* span_ago(Clock::time_point now);

  std::deque<Record> records_;
};

}  // namespace quelmir::app
