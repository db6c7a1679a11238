#include "heatmap_column.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "traded_volume.hpp"

namespace quelmir::app {
namespace {

using Clock = HeatmapColumns::Clock;
using std::chrono::milliseconds;
using Levels = std::vector<std::pair<double, std::int64_t>>;
// A whole second of the steady clock, so that the columns' seconds are round numbers.
const Clock::time_point kStart{std::chrono::seconds(1000)};

// Levels of one venue each, as the snapshot has them.
std::vector<AggregatedLevel> levels(const Levels& sides) {
  std::vector<AggregatedLevel> out;
  for (const auto& [price, size] : sides) out.push_back({price, size, {{"NSDQ", size}}});
  return out;
}

TEST(HeatmapColumns, EachPriceAtTheLargestSizeTheSecondSaw) {
  HeatmapColumns columns(kStart);
  const TradedVolume traded;
  EXPECT_TRUE(columns.wants_book());
  columns.observe_book(levels({{10.00, 300}, {9.99, 500}}), levels({{10.01, 200}}));
  EXPECT_FALSE(columns.wants_book());
  // The wall at 9.99 is pulled within the second, 10.00 grows: each at its largest.
  columns.observe_book(levels({{10.00, 700}, {9.98, 900}}), levels({{10.01, 100}, {10.02, 400}}));
  EXPECT_EQ(columns.take(kStart + milliseconds(900), traded, 10.00, 10.01), std::nullopt);

  const auto column = columns.take(kStart + milliseconds(1000), traded, 10.00, 10.01);
  ASSERT_TRUE(column);
  EXPECT_EQ(column->second, 1001);
  EXPECT_EQ(column->bids, (Levels{{10.00, 700}, {9.99, 500}, {9.98, 900}}));
  EXPECT_EQ(column->asks, (Levels{{10.01, 200}, {10.02, 400}}));
  EXPECT_EQ(column->best_bid, 10.00);
  EXPECT_TRUE(column->live);
  // The next column starts empty and wants the book again, even if it never changes.
  EXPECT_TRUE(columns.wants_book());
}

TEST(HeatmapColumns, PrintsOfTheSecondByPriceAndSideAndLiveOnlyIfLiveThroughout) {
  HeatmapColumns columns(kStart);
  TradedVolume traded;
  traded.add(10.01, 100, TradeSide::buy, kStart - milliseconds(1));  // the second before
  traded.add(10.01, 300, TradeSide::buy, kStart + milliseconds(100));
  traded.add(10.00, 200, TradeSide::sell, kStart + milliseconds(200));
  traded.add(10.01, 50, TradeSide::sell, kStart + milliseconds(300));
  traded.add(10.01, 25, TradeSide::buy, kStart + milliseconds(900));
  traded.add(10.00, 10, std::nullopt, kStart + milliseconds(999));
  traded.add(10.00, 999, TradeSide::buy, kStart + milliseconds(1000));  // the next second
  columns.observe_live(true);
  columns.observe_live(false);
  columns.observe_live(true);
  const auto column = columns.take(kStart + milliseconds(1050), traded, std::nullopt, std::nullopt);
  ASSERT_TRUE(column);
  EXPECT_EQ(column->trades, (std::vector<PrintTotal>{{10.00, 200, TradeSide::sell},
                                                     {10.00, 10, std::nullopt},
                                                     {10.01, 325, TradeSide::buy},
                                                     {10.01, 50, TradeSide::sell}}));
  EXPECT_FALSE(column->live);
}

TEST(HeatmapColumns, SecondsNotLookedAtAreLeftOutAsAGap) {
  HeatmapColumns columns(kStart);
  const TradedVolume traded;
  ASSERT_EQ(columns.take(kStart + milliseconds(1000), traded, {}, {})->second, 1001);
  // The task was held up for 2.5 s: the seconds it missed get no column.
  ASSERT_EQ(columns.take(kStart + milliseconds(4500), traded, {}, {})->second, 1002);
  EXPECT_EQ(columns.take(kStart + milliseconds(4900), traded, {}, {}), std::nullopt);
  EXPECT_EQ(columns.take(kStart + milliseconds(5000), traded, {}, {})->second, 1005);
}

}  // namespace
}  // namespace quelmir::app
