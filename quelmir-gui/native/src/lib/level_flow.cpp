#include "level_flow.hpp"

#include <algorithm>
#include <quelmir/book/saturating.hpp>

namespace quelmir::app {

namespace {

using Sizes = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Every level of the side, as the book groups them, by price key.
Sizes sizes_of(const Orderstack::Rows& rows) {
  Sizes sizes;
  for (const auto& level : Orderstack::aggregate(rows, rows.size(), /*descending=*/false)) {
    sizes.emplace_back(price_key(level.price), level.total_size);
  }
  // Key order, for the lookups: the book sorts a NaN price last, whose key is 0.
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

std::int64_t size_at(const Sizes& sizes, std::int64_t key) {
  const auto found =
      std::lower_bound(sizes.begin(), sizes.end(), key,
                       [](const auto& entry, std::int64_t k) { return entry.first < k; });
  return found != sizes.end() && found->first == key ? found->second : 0;
}

}  // namespace

void LevelHistory::record(const Orderstack& book, Clock::time_point now) {
  records_.push_back({now, sizes_of(book.bids), sizes_of(book.asks)});
  span_ago(now);
}

const LevelHistory::Record* LevelHistory::span_ago(Clock::time_point now) {
  const auto cutoff = now - TradedVolume::kRecentSpan;
  // Only the newest record at or before the cutoff is still needed from the older ones.
  while (records_.size() > 1 && records_[1].at <= cutoff) records_.pop_front();
  if (records_.empty() || records_.front().at > cutoff) return nullptr;
  return &records_.front();
}

std::vector<LevelFlow> LevelHistory::flows(const std::vector<AggregatedLevel>& levels,
                                           BookSide side, const TradedVolume& traded,
                                           Clock::time_point now, std::uint64_t book_row) {
  const Record* before = span_ago(now);
  std::vector<LevelFlow> flows;
  flows.reserve(levels.size());
  for (const auto& level : levels) {
    const std::int64_t key = price_key(level.price);
    const auto total = traded.since_connect(key);
    LevelFlow flow{total.shares, total.bought, std::nullopt, std::nullopt};
    if (before) {
      const std::int64_t then = size_at(side == BookSide::Bid ? before->bids : before->asks, key);
      const std::int64_t change = saturating_add(level.total_size, -then);
      flow.added = std::max<std::int64_t>(0, change);
      flow.pulled =
          std::max<std::int64_t>(0, saturating_add(-change, -traded.recent(key, book_row)));
    }
    flows.push_back(flow);
  }
  return flows;
}

}  // namespace quelmir::app
