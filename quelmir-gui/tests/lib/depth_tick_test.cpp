#include "depth_tick.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quelmir::app {
namespace {

using namespace std::chrono_literals;
using Clock = DepthTick::Clock;

DepthUpdate bid(std::int32_t position, double price, std::int64_t size, std::string mm = "NSDQ") {
  return {position, DepthOperation::Insert, BookSide::Bid, price, size, std::move(mm)};
}
DepthUpdate ask(std::int32_t position, double price, std::int64_t size, std::string mm = "ARCA") {
  return {position, DepthOperation::Insert, BookSide::Ask, price, size, std::move(mm)};
}

AggregatedLevel level(double price, std::int64_t size, std::string mm) {
  return {price, size, {{std::move(mm), size}}};
}

// A transcript: rows applied to the book as the depth task applies them, ticks at times since
// the start, and what each tick says to emit and to ask for. No lock, task or clock.
class DepthTickTranscript : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kDepth = 5;
  static constexpr std::int32_t kRows = 10;

  // Rows that came in one take from the queue, numbered on the connection as they arrive.
  void rows(std::vector<DepthUpdate> batch) {
    for (auto& row : batch) row.arrival = {++rows_arrived_, trades_arrived_};
    tick_.applied(batch);
    for (auto& row : batch) book_.apply_update(std::move(row));
  }

  // A print after the rows so far, at `ms` after the start.
  void trade(double price, std::int64_t shares, TradeSide side, int ms) {
    ++trades_arrived_;
    traded_.add(price, shares, side, at(ms), rows_arrived_);
  }

  TickActions tick_at(int ms) {
    if (tick_.wants_book(settings_)) tick_.look_at(book_, settings_, at(ms));
    return tick_.finish(traded_, settings_, at(ms));
  }

  static Clock::time_point at(int ms) { return kStart + std::chrono::milliseconds(ms); }

  static constexpr Clock::time_point kStart = Clock::time_point{} + 1h;
  Orderstack book_{"AAPL", kRows};
  TradedVolume traded_;
  TickSettings settings_{kDepth, false, true};
  DepthTick tick_{kDepth, DepthRowsPlan(kRows, kDepth, kStart), kStart};
  std::uint64_t rows_arrived_ = 0;
  std::uint64_t trades_arrived_ = 0;
};

void expect_nothing(const TickActions& actions) {
  EXPECT_FALSE(actions.column.has_value());
  EXPECT_FALSE(actions.snapshot.has_value());
  EXPECT_FALSE(actions.more_rows.has_value());
  EXPECT_EQ(actions.anomalies_to_report, 0u);
  EXPECT_FALSE(actions.rerequest.has_value());
}

TEST_F(DepthTickTranscript, AQuietFeedSendsNothing) {
  for (int ms = 0; ms <= 3000; ms += 100) {
    SCOPED_TRACE(ms);
    expect_nothing(tick_at(ms));
  }
}

// However many rows come between two ticks, in however many takes, the next tick sends one
// snapshot of the book they left, counting each, and the tick after it nothing.
TEST_F(DepthTickTranscript, RowsBetweenTicksGiveOneSnapshotOfTheBookTheyLeft) {
  const struct {
    const char* name;
    std::vector<std::vector<DepthUpdate>> takes;
  } cases[] = {
      {"a row on its own", {{bid(0, 10.05, 100)}}},
      {"one take", {{bid(0, 10.05, 100), bid(1, 10.04, 200), ask(0, 10.07, 300)}}},
      {"a take a row", {{bid(0, 10.05, 100)}, {bid(1, 10.04, 200)}, {ask(0, 10.07, 300)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    book_ = Orderstack("AAPL", kRows);
    tick_ = DepthTick(kDepth, DepthRowsPlan(kRows, kDepth, kStart), kStart);
    rows_arrived_ = 0;
    expect_nothing(tick_at(0));
    std::size_t applied = 0;
    for (const auto& take : c.takes) {
      rows(take);
      applied += take.size();
    }
    const auto actions = tick_at(100);
    ASSERT_TRUE(actions.snapshot.has_value());
    const DepthUpdatePayload& shown = *actions.snapshot;
    EXPECT_EQ(shown.update_count, applied);
    EXPECT_EQ(shown.best_bid, 10.05);
    EXPECT_EQ(shown.bids.front(), level(10.05, 100, "NSDQ"));
    EXPECT_EQ(shown.bids.size(), applied == 1 ? 1u : 2u);
    EXPECT_EQ(shown.asks.empty(), applied == 1);
    EXPECT_EQ(shown.spread.has_value(), applied > 1);
    EXPECT_EQ(shown.bid_flow.size(), shown.bids.size()) << "one flow entry per level";
    expect_nothing(tick_at(200));
  }
}

TEST_F(DepthTickTranscript, ANewDepthShowsAtTheNextTickOnAQuietBook) {
  rows({bid(0, 10.05, 100), bid(1, 10.04, 200), bid(2, 10.03, 300)});
  ASSERT_EQ(tick_at(100).snapshot->bids.size(), 3u);
  expect_nothing(tick_at(200));
  settings_.depth = 1;
  const auto actions = tick_at(300);
  ASSERT_TRUE(actions.snapshot.has_value());
  EXPECT_EQ(actions.snapshot->bids, (std::vector{level(10.05, 100, "NSDQ")}));
  EXPECT_EQ(actions.snapshot->update_count, 3u) << "no row came";
  EXPECT_FALSE(tick_at(400).snapshot.has_value());
}

// What traded at a shown level moves without the book: the snapshot goes again with it.
TEST_F(DepthTickTranscript, ATradeAtAShownLevelSendsTheSnapshotAgainWithItsFlow) {
  rows({bid(0, 10.05, 500), ask(0, 10.07, 300)});
  ASSERT_TRUE(tick_at(100).snapshot.has_value());
  trade(10.05, 200, TradeSide::sell, 150);
  const auto actions = tick_at(200);
  ASSERT_TRUE(actions.snapshot.has_value());
  EXPECT_EQ(actions.snapshot->update_count, 2u);
  ASSERT_EQ(actions.snapshot->bid_flow.size(), 1u);
  EXPECT_EQ(actions.snapshot->bid_flow[0].traded, 200);
  EXPECT_EQ(actions.snapshot->bid_flow[0].bought, 0);
  EXPECT_EQ(actions.snapshot->ask_flow[0].traded, 0);
  EXPECT_FALSE(tick_at(300).snapshot.has_value()) << "the figures stand still";
}

TEST_F(DepthTickTranscript, HeatmapColumnsComeOncePerSecondWhileShown) {
  rows({bid(0, 10.05, 500), ask(0, 10.07, 300)});
  for (int ms = 0; ms < 2000; ms += 100) {
    SCOPED_TRACE(ms);
    EXPECT_FALSE(tick_at(ms).column.has_value()) << "hidden";
  }
  settings_.heatmap_shown = true;
  std::vector<std::pair<int, HeatmapColumnPayload>> columns;
  for (int ms = 2000; ms <= 4000; ms += 100) {
    if (auto column = tick_at(ms).column) columns.emplace_back(ms, std::move(*column));
  }
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_GT(columns[0].first, 2000) << "the first column starts when the heatmap is shown";
  EXPECT_EQ(columns[1].first, columns[0].first + 1000);
  EXPECT_EQ(columns[1].second.second, columns[0].second.second + 1);
  for (const auto& [ms, column] : columns) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(column.bids, (std::vector<std::pair<double, std::int64_t>>{{10.05, 500}}))
        << "an unchanging book shows in every column";
    EXPECT_EQ(column.best_ask, 10.07);
    EXPECT_TRUE(column.live);
  }
}

TEST_F(DepthTickTranscript, TooFewLevelsForTheDepthAskForMoreRows) {
  // Ten rows a side, three venues at most prices: four levels, where five are shown.
  const char* venues[] = {"NSDQ", "ARCA", "BATS"};
  std::vector<DepthUpdate> batch;
  for (int i = 0; i < kRows; ++i) {
    batch.push_back(bid(i, 10.05 - 0.01 * (i / 3), 100, venues[i % 3]));
    batch.push_back(ask(i, 10.07 + 0.01 * (i / 3), 100, venues[i % 3]));
  }
  rows(batch);
  std::optional<std::pair<int, DepthRowsPlan::Request>> asked;
  for (int ms = 100; ms <= 3000 && !asked; ms += 100) {
    if (auto more = tick_at(ms).more_rows) asked.emplace(ms, *more);
  }
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->first, 2000) << "not before the spacing since the feed's own request";
  // Five levels at two and a half rows each, and the margin.
  EXPECT_EQ(asked->second, (DepthRowsPlan::Request{13 + kDepthRowMargin, 4, kDepth}));
}

// A book out of order for longer than a moment is asked for again; the emptied book is then sent
// at once, and the rows of the new request build it up again.
TEST_F(DepthTickTranscript, ABookOutOfOrderIsAskedForAgainAndStartsOver) {
  rows({bid(0, 10.05, 100), bid(1, 10.06, 200), ask(0, 10.07, 300)});
  std::optional<std::pair<int, BookGuard::Rerequest>> asked;
  for (int ms = 100; ms <= 3000 && !asked; ms += 100) {
    if (auto again = tick_at(ms).rerequest) asked.emplace(ms, *again);
  }
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->second.cause, BookGuard::Cause::out_of_order);
  EXPECT_GE(asked->second.out_of_order_for, 1s);

  book_.clear_rows();
  tick_.restarted(book_);
  auto actions = tick_at(asked->first + 100);
  ASSERT_TRUE(actions.snapshot.has_value());
  EXPECT_TRUE(actions.snapshot->bids.empty());
  EXPECT_TRUE(actions.snapshot->asks.empty());
  EXPECT_EQ(actions.snapshot->update_count, 3u);
  EXPECT_FALSE(actions.rerequest.has_value());

  rows({bid(0, 10.06, 200), bid(1, 10.05, 100)});
  actions = tick_at(asked->first + 200);
  ASSERT_TRUE(actions.snapshot.has_value());
  EXPECT_EQ(actions.snapshot->best_bid, 10.06);
  EXPECT_EQ(actions.snapshot->update_count, 5u);
}

}  // namespace
}  // namespace quelmir::app
