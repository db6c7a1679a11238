#include "depth_rows.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quelmir::app {
namespace {

using Clock = DepthRowsPlan::Clock;
using std::chrono::milliseconds;

TEST(InitialDepthRows, TheConfiguredRowsWhileTheyCoverTheDepth) {
  struct Case {
    std::int32_t configured;
    std::uint64_t depth;
    std::int32_t rows;
  };
  for (const Case c : {Case{10, 7, 10}, Case{10, 10, 10}, Case{10, 20, 25}, Case{40, 20, 40},
                       Case{10, 50, 55}, Case{10, 5'000, 105}}) {
    SCOPED_TRACE(testing::Message() << c.configured << " rows, depth " << c.depth);
    EXPECT_EQ(initial_depth_rows(c.configured, c.depth), c.rows);
  }
}

// One tick of the plan: the depth and how each side is filled, some time after the start.
struct Tick {
  milliseconds at;
  std::uint64_t depth;
  SideFill bids;
  SideFill asks;
  std::optional<std::int32_t> asks_for;  // the rows requested at this tick, if any
};

void run(DepthRowsPlan plan, Clock::time_point start, const std::vector<Tick>& ticks) {
  for (const Tick& tick : ticks) {
    SCOPED_TRACE(testing::Message() << "at " << tick.at.count() << " ms, depth " << tick.depth);
    const auto request = plan.observe(tick.depth, tick.bids, tick.asks, start + tick.at);
    EXPECT_EQ(request ? std::optional(request->rows) : std::nullopt, tick.asks_for);
    if (request) {
      EXPECT_EQ(plan.rows(), request->rows);
    }
  }
}

TEST(DepthRowsPlan, ThreeVenuesAPriceAskForThreeRowsALevel) {
  const auto start = Clock::now();
  // Ten rows show 4 levels where 7 are wanted; the bids are the shorter side.
  run(DepthRowsPlan(10, 7, start), start,
      {
          {milliseconds(100), 7, {4, 10}, {5, 10}, std::nullopt},    // a new request fills first
          {milliseconds(2'000), 7, {4, 10}, {5, 10}, 23},            // ceil(7 * 10 / 4) + 5
          {milliseconds(2'100), 7, {3, 10}, {3, 10}, std::nullopt},  // the old rows, spaced out
          {milliseconds(4'100), 7, {7, 23}, {7, 23}, std::nullopt},  // filled
      });
}

// A future's depth comes from its exchange, one row a level, and CME sends no more than 10
// levels whatever is asked: the rows the depth needs are asked for once, and a book that stays
// at 10 levels is not asked again, however long it stays so.
TEST(DepthRowsPlan, AnExchangeWithFewerLevelsThanAskedIsAskedOnce) {
  const auto start = Clock::now();
  constexpr SideFill kCme{10, 10};
  std::vector<Tick> ticks;
  for (int second = 1; second <= 60; ++second) {
    ticks.push_back({milliseconds(second * 1'000), 20, kCme, kCme, std::nullopt});
  }
  run(DepthRowsPlan(25, 20, start), start, ticks);

  // A depth set above the rows asks for what it needs, once, and no more after that.
  run(DepthRowsPlan(10, 7, start), start,
      {
          {milliseconds(1'000), 7, {7, 10}, {7, 10}, std::nullopt},
          {milliseconds(2'000), 12, {10, 10}, {10, 10}, std::nullopt},  // settling
          {milliseconds(2'300), 12, {10, 10}, {10, 10}, 17},
          {milliseconds(4'300), 12, {10, 10}, {10, 10}, std::nullopt},
          {milliseconds(30'000), 12, {10, 10}, {10, 10}, std::nullopt},
      });
}

TEST(DepthRowsPlan, RowsTheSideLeavesUnusedMeanTheMarketHasNoMoreLevels) {
  const auto start = Clock::now();
  run(DepthRowsPlan(10, 7, start), start,
      {
          {milliseconds(3'000), 7, {3, 6}, {2, 4}, std::nullopt},
          {milliseconds(6'000), 7, {0, 0}, {0, 0}, std::nullopt},  // an empty book
      });
}

// A slider dragged from 7 to 50 asks once, when it rests, for what 50 levels take at the
// book's rows per level, within the cap.
TEST(DepthRowsPlan, ADraggedDepthAsksOnceItRestsWithinTheCap) {
  const auto start = Clock::now();
  std::vector<Tick> ticks;
  for (int step = 0; step < 20; ++step) {
    const auto depth = static_cast<std::uint64_t>(8 + 2 * step);
    ticks.push_back({milliseconds(5'000 + 100 * step), depth, {7, 10}, {7, 10}, std::nullopt});
  }
  ticks.push_back({milliseconds(7'000), 50, {7, 10}, {7, 10}, std::nullopt});  // not yet at rest
  ticks.push_back({milliseconds(7'300), 50, {7, 10}, {7, 10}, 77});     // ceil(50 * 10 / 7) + 5
  ticks.push_back({milliseconds(9'300), 50, {25, 77}, {26, 77}, 100});  // capped
  ticks.push_back({milliseconds(11'300), 50, {33, 100}, {33, 100}, std::nullopt});
  run(DepthRowsPlan(10, 7, start), start, ticks);
}

TEST(DepthRowsPlan, ADepthAboveTheRowsAsksForTheMarginEvenBeforeTheBookFills) {
  const auto start = Clock::now();
  run(DepthRowsPlan(8, 7, start), start,
      {
          {milliseconds(2'500), 8, {0, 0}, {0, 0}, std::nullopt},
          {milliseconds(2'900), 8, {0, 0}, {0, 0}, std::nullopt},  // 8 rows cover a depth of 8
          {milliseconds(3'000), 9, {0, 0}, {0, 0}, std::nullopt},  // settling
          {milliseconds(3'300), 9, {0, 0}, {0, 0}, 14},
      });
}

TEST(DepthRowsPlan, NeverAsksForFewerRows) {
  const auto start = Clock::now();
  run(DepthRowsPlan(150, 7, start), start,
      {
          {milliseconds(3'000), 50, {10, 150}, {10, 150}, std::nullopt},
          {milliseconds(3'300), 50, {10, 150}, {10, 150}, std::nullopt},  // over the cap already
          {milliseconds(6'000), 1, {1, 150}, {1, 150}, std::nullopt},
          {milliseconds(6'300), 1, {1, 150}, {1, 150}, std::nullopt},
      });
}

}  // namespace
}  // namespace quelmir::app
