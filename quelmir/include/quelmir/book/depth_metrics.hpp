#pragma once

// What a depth trader reads off the displayed levels at a glance: where size sits (cumulative
// size and the average price of sweeping to each level), which side is heavier, and whether
// the top of the book can be believed (a locked or crossed SMART book is usually one venue's
// stale row).

#include <cstdint>
#include <optional>
#include <vector>

#include "quelmir/book/orderstack.hpp"

namespace quelmir {

enum class BookCross : std::uint8_t { none, locked, crossed };

// One displayed level seen from the touch.
struct LevelReach {
  std::int64_t cumulative_size = 0;  // from the touch through this level
  // Size-weighted average price of taking every level from the touch through this one; none
  // when a price on the way is not a number or no size was met.
  std::optional<double> sweep_price;

  friend bool operator==(const LevelReach&, const LevelReach&) = default;
};

struct DepthMetrics {
  std::vector<LevelReach> bids;  // one per displayed bid level, touch first
  std::vector<LevelReach> asks;
  std::int64_t bid_total = 0;  // size of the displayed levels of each side
  std::int64_t ask_total = 0;
  std::int64_t max_level_size = 0;  // the largest level on screen, either side; bars scale to it
  // (weighted bids − weighted asks) / (their sum), in [-1, 1]; none when both sides are empty.
  // The level n places from the touch counts 1 / (n + 1) of its size: size far from the
  // market is the easiest to pull and the least likely to trade.
  std::optional<double> imbalance;
  BookCross cross = BookCross::none;

  friend bool operator==(const DepthMetrics&, const DepthMetrics&) = default;
};

// `bids` highest first and `asks` lowest first, as Orderstack::aggregate gives them; the best
// prices as the book reports them (NaN rows passed over). Locked means the best prices agree
// to four decimal places (the book's price key), crossed that the best bid is above the ask.
DepthMetrics depth_metrics(const std::vector<AggregatedLevel>& bids,
                           const std::vector<AggregatedLevel>& asks, std::optional<double> best_bid,
                           std::optional<double> best_ask);

}  // namespace quelmir
