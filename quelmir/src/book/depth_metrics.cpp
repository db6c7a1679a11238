/*
 * Computes the figures shown beside an aggregated book: totals, cumulative reach per level,
 * imbalance and whether the best prices touch or cross. side_sums walks each side once from the
 * best level outward, and depth_metrics combines the two results. The levels must already be in
 * best-first order, because position decides both the weights and the sweep prices.
 */
#include "quelmir/book/depth_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quelmir/book/saturating.hpp"

namespace quelmir {
namespace {

struct SideSums {
  std::vector<LevelReach> reach;
  std::int64_t total = 0;
  std::int64_t largest = 0;
  double weighted = 0;
};

SideSums side_sums(const std::vector<AggregatedLevel>& levels) {
  SideSums sums;
  sums.reach.reserve(levels.size());
  // Prices times sizes in long double: a million shares at a thousand dollars stays exact
  // enough, and a NaN price spoils only the levels from it on.
  long double notional = 0;
  long double swept = 0;
  for (std::size_t n = 0; n < levels.size(); ++n) {
    const auto& level = levels[n];
    sums.total = saturating_add(sums.total, level.total_size);
    sums.largest = std::max(sums.largest, level.total_size);
    // A level counts less the deeper it lies: sizes 300 and 200 weigh 300 + 200/2 = 400.
    sums.weighted += static_cast<double>(level.total_size) / static_cast<double>(n + 1);
    notional += static_cast<long double>(level.price) * level.total_size;
    swept += level.total_size;
    LevelReach reach{sums.total, std::nullopt};
    // The average price of taking every share down to this level: 100 at 10.00 and 300 at 10.20
    // give 4060 / 400 = 10.15. It stays empty while no size has been summed, which would divide by
    // zero.
    if (swept > 0 && std::isfinite(static_cast<double>(notional))) {
      reach.sweep_price = static_cast<double>(notional / swept);
    }
    sums.reach.push_back(reach);
  }
  return sums;
}

BookCross cross_of(std::optional<double> best_bid, std::optional<double> best_ask) {
  if (!best_bid || !best_ask) return BookCross::none;
  // Keys compare at four decimals, so 10.00001 against 10.00004 is locked, not merely close.
  if (price_key(*best_bid) == price_key(*best_ask)) return BookCross::locked;
  return *best_bid > *best_ask ? BookCross::crossed : BookCross::none;
}

}  // namespace

DepthMetrics depth_metrics(const std::vector<AggregatedLevel>& bids,
                           const std::vector<AggregatedLevel>& asks, std::optional<double> best_bid,
                           std::optional<double> best_ask) {
  auto bid_sums = side_sums(bids);
  auto ask_sums = side_sums(asks);
  DepthMetrics metrics;
  metrics.bid_total = bid_sums.total;
  metrics.ask_total = ask_sums.total;
  metrics.max_level_size = std::max(bid_sums.largest, ask_sums.largest);
  const double weighted = bid_sums.weighted + ask_sums.weighted;
  // Ranges from -1 (asks only) to 1 (bids only) for sizes that are not negative; 400 against 200
  // gives 200 / 600, about 0.33.
  if (weighted > 0) metrics.imbalance = (bid_sums.weighted - ask_sums.weighted) / weighted;
  metrics.cross = cross_of(best_bid, best_ask);
  metrics.bids = std::move(bid_sums.reach);
  metrics.asks = std::move(ask_sums.reach);
  return metrics;
}

}  // namespace quelmir
