/*
 * Builds the heatmap's columns from repeated looks at the book. observe_book() and observe_live()
 * accumulate into the current column; once its second is over, take() hands it out and resets that
 * state for the next one.
 */
#include "heatmap_column.hpp"

#include <algorithm>

namespace quelmir::app {

namespace {

void keep_largest(std::map<std::int64_t, std::pair<double, std::int64_t>>& largest,
                  const std::vector<AggregatedLevel>& levels) {
  for (const auto& level : levels) {
    // Entries are keyed by price_key, so repeated sightings of a price share one: sizes 300, then
    // 500, then 200 leave 500.
    auto [entry, added] =
        largest.try_emplace(price_key(level.price), level.price, level.total_size);
    if (!added) entry->second.second = std::max(entry->second.second, level.total_size);
  }
}

}  // namespace

void HeatmapColumns::observe_book(const std::vector<AggregatedLevel>& bids,
                                  const std::vector<AggregatedLevel>& asks) {
  keep_largest(bids_, bids);
  keep_largest(asks_, asks);
  seen_book_ = true;
}

std::optional<HeatmapColumnPayload> HeatmapColumns::take(Clock::time_point now,
                                                         const TradedVolume& traded,
                                                         std::optional<double> best_bid,
                                                         std::optional<double> best_ask) {
  if (now < column_end_) return std::nullopt;
  const auto second =
      std::chrono::duration_cast<std::chrono::seconds>(column_end_.time_since_epoch()).count();
  HeatmapColumnPayload column{
      second, {}, {}, best_bid, best_ask, traded.prints_between(column_end_ - kColumn, column_end_),
      live_};
  for (auto it = bids_.rbegin(); it != bids_.rend(); ++it) column.bids.push_back(it->second);
  for (const auto& entry : asks_) column.asks.push_back(entry.second);
  bids_.clear();
  asks_.clear();
  seen_book_ = false;
  // observe_live() can only lower this flag, so each column must start from true.
  live_ = true;
  // With column_end_ at 10 s and now at 12.3 s, this gives 11 s and the step below 13 s: the next
  // column is 13, and 11 and 12 stay missing.
  column_end_ += kColumn;
  // Seconds the task could not look at are left out whole, so the page marks them as a gap.
  if (column_end_ <= now) column_end_ += (now - column_end_) / kColumn * kColumn + kColumn;
  return column;
}

}  // namespace quelmir::app
