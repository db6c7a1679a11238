#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <quelmir/book/orderstack.hpp>
#include <utility>
#include <vector>

#include "traded_volume.hpp"

namespace quelmir::app {

// One second of the book for the heatmap: the largest size each price held on each side while the
// snapshots looked, the touch at the second's end, the second's prints, and whether the feed was
// live all through it.
struct HeatmapColumnPayload {
  // Whole seconds of the steady clock: consecutive columns differ by one, a gap by more.
  std::int64_t second = 0;
  std::vector<std::pair<double, std::int64_t>> bids;  // highest price first
  std::vector<std::pair<double, std::int64_t>> asks;  // lowest price first
  std::optional<double> best_bid;
  std::optional<double> best_ask;
  std::vector<PrintTotal> trades;  // lowest price first; at a price buys, sells, the rest
  bool live = false;

  friend bool operator==(const HeatmapColumnPayload&, const HeatmapColumnPayload&) = default;
};

// Gathers the heatmap's columns, one a second, from what the depth task sees at its ticks: the
// book, the feed's health, and at the second's end the prints and the touch.
class HeatmapColumns {
 public:
  using Clock = TradedVolume::Clock;

  explicit HeatmapColumns(Clock::time_point start) : column_end_(start + kColumn) {}

  // Whether the column has not looked at the book yet: a book that does not change must still
  // show in every column.
  bool wants_book() const { return !seen_book_; }
  // The levels on screen, each counted at its largest.
  void observe_book(const std::vector<AggregatedLevel>& bids,
                    const std::vector<AggregatedLevel>& asks);
  void observe_live(bool live) { live_ = live_ && live; }

  // The column of the second that is over by `now`, if one is, with the prints that arrived in
  // it. A column that could not be taken in time leaves its seconds out: the gap shows.
  std::optional<HeatmapColumnPayload> take(Clock::time_point now, const TradedVolume& traded,
                                           std::optional<double> best_bid,
                                           std::optional<double> best_ask);

 private:
  static constexpr Clock::duration kColumn = std::chrono::seconds(1);
  // By price key: the level's price and its largest size.
  using Largest = std::map<std::int64_t, std::pair<double, std::int64_t>>;

  Clock::time_point column_end_;
  Largest bids_;
  Largest asks_;
  bool seen_book_ = false;
  bool live_ = true;
};

}  // namespace quelmir::app
