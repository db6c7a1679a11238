#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "quelmir/book/orderstack.hpp"
#include "quelmir/book/saturating.hpp"

namespace quelmir {
namespace {

// NaN compares false with everything, which is no strict weak order and can scramble a
// sort. Treating every NaN as equal to the others and after every number keeps the levels
// with real prices in their proper order, whichever the direction.
bool sorts_before(double a, double b, bool descending) {
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return descending ? a > b : a < b;
}

}  // namespace

std::int64_t price_key(double price) {
  // 2^63 is exact as a double; every double below it in magnitude converts safely.
  constexpr double kLimit = 9223372036854775808.0;
  const double scaled = std::round(price * 10000.0);
  if (std::isnan(scaled)) return 0;
  if (scaled >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (scaled < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

std::vector<AggregatedLevel> Orderstack::aggregate(const Rows& rows, std::uint64_t depth,
                                                   bool descending) {
  std::vector<AggregatedLevel> levels;
  levels.reserve(rows.size());
  std::unordered_map<std::int64_t, std::size_t> level_of_key;
  level_of_key.reserve(rows.size());
  for (const auto& row : rows) {
    if (!row.shown()) continue;
    const auto [entry, opened] = level_of_key.try_emplace(price_key(row.price), levels.size());
    if (opened) levels.push_back(AggregatedLevel{row.price, 0, {}});
    AggregatedLevel& level = levels[entry->second];
    level.total_size = saturating_add(level.total_size, row.size);
    level.exchanges.emplace_back(row.market_maker, row.size);
  }

  for (auto& level : levels) {
    std::stable_sort(level.exchanges.begin(), level.exchanges.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  std::stable_sort(levels.begin(), levels.end(),
                   [descending](const AggregatedLevel& a, const AggregatedLevel& b) {
                     return sorts_before(a.price, b.price, descending);
                   });
  if (levels.size() > depth)
    levels.erase(levels.begin() + static_cast<std::ptrdiff_t>(depth), levels.end());
  return levels;
}

}  // namespace quelmir
