/*
 * Checks the figures depth_metrics derives from the levels of both sides: cumulative sizes, sweep
 * prices, totals, the largest level and the imbalance, and whether the best prices lock or cross.
 * Levels are written out directly, best price first, without going through a book. In the expected
 * values NaN stands for an empty optional, which keeps the tables plain numbers.
 */
#include "quelmir/book/depth_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quelmir {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

using Levels = std::vector<AggregatedLevel>;

AggregatedLevel level(double price, std::int64_t size) {
  return AggregatedLevel{price, size, {{"ARCA", size}}};
}

// A level's cumulative size and sweep price; NaN for "none".
struct Reach {
  std::int64_t cumulative;
  double sweep;
};

void expect_reach(const std::vector<LevelReach>& actual, const std::vector<Reach>& expected) {
  // The indexing below needs equal lengths. A failed assertion leaves this helper alone, so the
  // caller goes on with its other checks.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "level " << n);
    EXPECT_EQ(actual[n].cumulative_size, expected[n].cumulative);
    // NaN equals nothing, itself included, so it has to be asked for with isnan.
    if (std::isnan(expected[n].sweep)) {
      EXPECT_EQ(actual[n].sweep_price, std::nullopt);
    } else {
      ASSERT_TRUE(actual[n].sweep_price);
      EXPECT_NEAR(*actual[n].sweep_price, expected[n].sweep, 1e-9);
    }
  }
}

TEST(DepthMetrics, SumsEachSideFromTheTouch) {
  // The sweep price is the average paid down to that level, weighted by size: (100 * 10.00 + 300 *
  // 9.99) / 400 = 9.9925. A NaN price leaves the sizes counting, so the cumulative size still goes
  // 100, 150, 160. In the last case the cumulative size stops at kMax, yet the sweep price is (1.0
  // + 0.5) / 2 = 0.75, so the average must not be divided by the capped sum.
  const struct {
    std::string name;
    Levels bids, asks;
    std::vector<Reach> bid_reach, ask_reach;
    std::int64_t bid_total, ask_total, max_level;
    double imbalance;  // NaN: none
  } cases[] = {
      {"empty book", {}, {}, {}, {}, 0, 0, 0, kNaN},
      {"bids only",
       {level(10.00, 100), level(9.99, 300)},
       {},
       {{100, 10.00}, {400, (1000 + 2997) / 400.0}},
       {},
       400,
       0,
       300,
       1.0},
      {"asks only", {}, {level(10.01, 50)}, {}, {{50, 10.01}}, 0, 50, 50, -1.0},
      // Weighted: bids 100 + 300/2 = 250, asks 200: (250 - 200) / 450.
      {"both sides, the far bid level counts half",
       {level(10.00, 100), level(9.99, 300)},
       {level(10.01, 200)},
       {{100, 10.00}, {400, 9.9925}},
       {{200, 10.01}},
       400,
       200,
       300,
       50.0 / 450.0},
      {"a level without a price spoils the sweep from it on",
       {level(10.00, 100), level(kNaN, 50), level(9.98, 10)},
       {},
       {{100, 10.00}, {150, kNaN}, {160, kNaN}},
       {},
       160,
       0,
       100,
       1.0},
      {"sizes beyond the 64-bit range stay at the limit",
       {level(1.0, kMax), level(0.5, kMax)},
       {level(2.0, kMax)},
       {{kMax, 1.0}, {kMax, 0.75}},
       {{kMax, 2.0}},
       kMax,
       kMax,
       kMax,
       (1.5 - 1.0) / 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No best prices are passed here; locked and crossed tops have their own test.
    const auto metrics = depth_metrics(c.bids, c.asks, std::nullopt, std::nullopt);
    expect_reach(metrics.bids, c.bid_reach);
    expect_reach(metrics.asks, c.ask_reach);
    EXPECT_EQ(metrics.bid_total, c.bid_total);
    EXPECT_EQ(metrics.ask_total, c.ask_total);
    EXPECT_EQ(metrics.max_level_size, c.max_level);
    // An empty book has nothing to weigh, so it has no imbalance rather than one of 0.
    if (std::isnan(c.imbalance)) {
      EXPECT_EQ(metrics.imbalance, std::nullopt);
    } else {
      ASSERT_TRUE(metrics.imbalance);
      EXPECT_NEAR(*metrics.imbalance, c.imbalance, 1e-12);
    }
  }
}

TEST(DepthMetrics, TellsALockedOrCrossedTop) {
  const struct {
    std::optional<double> best_bid, best_ask;
    BookCross cross;
  } cases[] = {
      {10.00, 10.01, BookCross::none},         {10.00, 10.00, BookCross::locked},
      {10.00001, 10.00004, BookCross::locked},  // equal to four decimals, as the book groups
      {10.02, 10.01, BookCross::crossed},      {10.02, std::nullopt, BookCross::none},
      {std::nullopt, 10.01, BookCross::none},  {std::nullopt, std::nullopt, BookCross::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.best_bid.value_or(-1) << " / " << c.best_ask.value_or(-1));
    // Both level lists are empty, so the result can come from the two best prices alone. With
    // either one missing the answer is none.
    EXPECT_EQ(depth_metrics({}, {}, c.best_bid, c.best_ask).cross, c.cross);
  }
}

}  // namespace
}  // namespace quelmir
