/*
 * Checks the simulated market as its subscribers see it. The first part cuts a deep book down to a
 * subscription of a few rows and keeps that view in step with the book. The second part drives a
 * MarketHub with a clock of its own, so a minute of trading takes no real waiting, and looks at
 * step rate, trade sizes and how listeners share one market.
 */
#include "market.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "depth_view.hpp"
#include "market_hub.hpp"

namespace quelmir::sim {
namespace {

using namespace std::chrono_literals;

// A client's copy of the book, built from changes alone; apply returns false when a change could
// not be applied.
struct Rows {
  std::vector<DepthRow> bids;
  std::vector<DepthRow> asks;
  std::vector<DepthRow>& side(Side s) { return s == Side::bid ? bids : asks; }
  bool apply(const DepthChange& c) { return apply_change(side(c.side), c); }
};

std::vector<DepthRow> first(const std::vector<DepthRow>& rows, int n) {
  // A side shorter than n is returned whole. The type is spelled out because n is an int and ssize
  // is a wider signed type.
  return {rows.begin(), rows.begin() + std::min<std::ptrdiff_t>(n, std::ssize(rows))};
}

struct ViewCase {
  int rows;
  int venues;
};

class SubscriptionView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(SubscriptionView, OpensFullAndHoldsTheFirstRowsOfTheBookAfterEveryChange) {
  const auto [rows, venues] = GetParam();
  Market market(4, 19050, venues);
  // Deepens the book first, so that the opening view can be full.
  market.reserve(rows);
  Rows view;
  for (const auto& change : opening_view(market.book(), rows)) ASSERT_TRUE(view.apply(change));
  int full = 0;
  constexpr int kSteps = 20000;
  for (int i = 0; i < kSteps; ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i);
    const auto step = market.step();
    const auto& side = market.book().rows(step.change.side);
    // The side passed in already has the change applied. One book change may need several view
    // changes: in a view of 5, deleting row 2 also has to bring in the book's new fifth row, while
    // a change at row 9 must leave the view as it was.
    for (const auto& change : view_of_change(step.change, side, rows)) {
      ASSERT_TRUE(view.apply(change));
    }
    for (const Side s : {Side::bid, Side::ask}) {
      ASSERT_EQ(view.side(s), first(market.book().rows(s), rows));
      // Counted once a side, so the most possible is 40,000, and more than 38,000 must be full.
      if (std::ssize(view.side(s)) == rows) ++full;
    }
  }
  // The book is deeper than any subscription, as a busy stock's is.
  EXPECT_GT(full, 2 * kSteps * 95 / 100);
}

INSTANTIATE_TEST_SUITE_P(Views, SubscriptionView,
                         ::testing::Values(ViewCase{1, 1}, ViewCase{5, 1}, ViewCase{10, 1},
                                           ViewCase{30, 3}, ViewCase{100, 1}));

// Drives the hub with simulated time: `seconds` of it in 10 ms ticks.
void run_for(MarketHub& hub, MarketHub::Clock::time_point& now, int seconds) {
  // now belongs to the caller and moves on with each call, so a second run continues where the
  // first stopped.
  for (int tick = 0; tick < seconds * 100; ++tick) {
    now += 10ms;
    hub.advance(now);
  }
}

TEST(MarketHub, EveryMinuteAtTheDefaultRatePrintsABlockAndEveryTradeIsAtTheTouch) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    MarketHub hub(seed, 1, 20);
    auto now = MarketHub::Clock::time_point{};
    hub.open("AAPL", 19050, 10, now);
    int steps = 0;
    std::vector<std::int64_t> sizes;
    hub.listen([&](const std::string&, const Market& market, const Step& step) {
      ++steps;
      if (!step.trade) return;
      sizes.push_back(step.trade->size);
      EXPECT_GE(step.trade->price_cents, *market.book().best(Side::bid));
      EXPECT_LE(step.trade->price_cents, *market.book().best(Side::ask));
    });
    run_for(hub, now, 60);
    // 1200 steps in 60 seconds is 20 a second, give or take two steps.
    EXPECT_NEAR(steps, 1200, 2);
    ASSERT_GT(sizes.size(), 20u);
    auto sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2];
    // A block is measured against the run's own median: with a median of 100, the largest trade
    // has to lie between 1000 and 6000.
    EXPECT_GE(sorted.back(), 10 * median) << "median " << median;
    EXPECT_LE(sorted.back(), 60 * median) << "median " << median;
  }
}

TEST(MarketHub, EveryListenerSeesOneMarketThatANewRequestDoesNotRestart) {
  MarketHub hub(1, 1, 20);
  auto now = MarketHub::Clock::time_point{};
  hub.open("AAPL", 19050, 10, now);
  Rows first_client;
  Rows second_client;
  // The snapshot is taken before listening starts and time does not move in between, so no change
  // is missed or applied twice.
  for (const auto& change : opening_view(hub.find("AAPL")->book(), 100)) {
    first_client.apply(change);
  }
  hub.listen([&](const std::string& symbol, const Market&, const Step& step) {
    EXPECT_EQ(symbol, "AAPL");
    first_client.apply(step.change);
  });
  run_for(hub, now, 30);
  const auto& market = *hub.find("AAPL");
  const auto bid = market.book().best(Side::bid);
  const auto ask = market.book().best(Side::ask);
  ASSERT_TRUE(bid && ask);
  // A second, deeper request finds the same market and leaves its touch alone.
  EXPECT_EQ(&hub.open("AAPL", 19050, 40, now), &market);
  EXPECT_EQ(market.book().best(Side::bid), bid);
  EXPECT_EQ(market.book().best(Side::ask), ask);
  EXPECT_GE(market.book().rows(Side::bid).size(), 40u);
  for (const auto& change : opening_view(market.book(), 100)) second_client.apply(change);
  // The first client has had only its opening and the listener's steps, so equality also requires
  // the rows added by the deeper request to have reached the listener.
  EXPECT_EQ(first_client.bids, second_client.bids);
  EXPECT_EQ(first_client.asks, second_client.asks);
  // Another symbol is a market of its own.
  EXPECT_NE(&hub.open("MSFT", 41225, 10, now), &market);
}

}  // namespace
}  // namespace quelmir::sim
