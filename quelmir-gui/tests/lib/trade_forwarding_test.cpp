#include "trade_forwarding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "depth_forwarding.hpp"
#include "events.hpp"
#include "fake_app_handle.hpp"
#include "field_access.hpp"
#include "quelmir/log/capture.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "task_support.hpp"
#include "traded_volume.hpp"

namespace quelmir::app {
namespace {

using runtime::testing::block_on;
using testing::FakeAppHandle;
using testing::Record;

// The feed the tasks under test forward for: every event they send carries its number.
constexpr FeedNumber kFeed = 7;

std::vector<TradeUpdate> trades(int n) {
  std::vector<TradeUpdate> result;
  for (int i = 0; i < n; ++i) {
    result.push_back({fmt::format("{:02}:{:02}:{:02}", i / 3600 % 24, i / 60 % 60, i % 60),
                      10.0 + i * 0.01, i, i % 2 ? "NYSE" : ""});
  }
  return result;
}

// Runs the trade task on a hand-fed queue and records what it sends.
class TradeForwarding : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!task_) return;
    if (shutdown_tx_) shutdown_tx_->send(true);
    task_->cancel();
    join();
  }

  asio::any_io_executor executor() { return runtime_.executor(); }

  void start() {
    task_.emplace(runtime::spawn(
        executor(), ibkr_trades_background(app_, state_, kFeed, std::move(queue_.receiver),
                                           shutdown_.receiver)));
  }

  bool feed(std::vector<TradeUpdate> records) {
    return testing::send_all(executor(), *trade_tx_, std::move(records));
  }

  runtime::TaskOutcome<void> join() {
    auto outcome = block_on(executor(), task_->join());
    task_.reset();
    return outcome;
  }

  Record record() const { return app_->record(); }

  log::LogCapture logs_;
  runtime::Runtime runtime_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(Args{});
  runtime::BoundedQueue<TradeUpdate> queue_ = runtime::make_bounded_queue<TradeUpdate>(1000);
  std::optional<runtime::QueueSender<TradeUpdate>> trade_tx_{std::move(queue_.sender)};
  runtime::Watch<bool> shutdown_ = runtime::make_watch(false);
  std::optional<runtime::WatchSender<bool>> shutdown_tx_{std::move(shutdown_.sender)};
  std::optional<runtime::TaskHandle<void>> task_;
};

// More trades than the queue holds, so the sender waits for room part of the time. With no
// book and no live feed the tick rule decides, unsure: each trade here ticks up, so each after
// the first is a buy.
TEST_F(TradeForwarding, EveryTradeOnceInOrderUnchanged) {
  const auto sent = trades(2500);
  start();
  ASSERT_TRUE(feed(sent));
  ASSERT_TRUE(app_->wait_for_count(kTradeUpdateEvent, sent.size()));
  // Nothing more may follow (no duplicates).
  EXPECT_FALSE(app_->wait_for([&](const Record& r) { return r.events.size() > sent.size(); },
                              std::chrono::milliseconds(300)));
  const auto received = record().payloads(kTradeUpdateEvent);
  ASSERT_EQ(received.size(), sent.size());
  for (const auto& e : record().events) ASSERT_EQ(e.feed, kFeed) << e;
  std::int64_t delta = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    Aggression side;
    if (i > 0) side = {TradeSide::buy, false};
    if (side.side) delta += sent[i].size;
    ASSERT_EQ(received[i], to_json(TradePayload{sent[i], side, delta})) << "trade " << i;
  }
  EXPECT_TRUE(logs_.entries().empty());
}

// The touch of the book as the depth task left it, and the feed's health, decide each side;
// the delta counts the trades with one.
TEST_F(TradeForwarding, SidesFollowTheTouchAndTheDeltaCountsThem) {
  auto set_book = [this]() -> asio::awaitable<void> {
    Orderstack book("AAPL", 10);
    book.apply_update({0, DepthOperation::Insert, BookSide::Bid, 10.00, 500, "NSDQ"});
    book.apply_update({0, DepthOperation::Insert, BookSide::Ask, 10.10, 700, "ARCA"});
    co_await store(state_->book, std::move(book));
    std::optional<FeedHealthPayload> live = FeedHealthPayload{"live"};
    co_await store(state_->health, std::move(live));
  };
  block_on(executor(), set_book());
  start();
  ASSERT_TRUE(feed({{"09:30:00", 10.10, 1000, "ARCA"},
                    {"09:30:01", 10.00, 600, "NSDQ"},
                    {"09:30:02", 10.05, 200, "IEX"},
                    {"09:30:03", 10.10, 4000, "FINRA", /*off_tape=*/true},
                    {"09:30:04", 10.02, 100, "BATS"}}));
  ASSERT_TRUE(app_->wait_for_count(kTradeUpdateEvent, 5));
  const auto received = record().payloads(kTradeUpdateEvent);
  const std::vector<std::tuple<Json, bool, std::int64_t>> expected = {
      {"buy", true, 1000},
      {"sell", true, 400},
      {"buy", true, 600},     // up-tick at the midpoint
      {nullptr, false, 600},  // off the tape: no side
      {"sell", true, 500}};
  ASSERT_EQ(received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received[i].at("side"), std::get<0>(expected[i]));
    EXPECT_EQ(received[i].at("side_certain"), std::get<1>(expected[i]));
    EXPECT_EQ(received[i].at("delta"), std::get<2>(expected[i]));
  }
  // What traded at each price counts the prints of the regular tape, with their buys; the print
  // off the tape took nothing from the book at 10.10.
  const TradedVolume traded = block_on(executor(), load(state_->traded));
  EXPECT_EQ(traded.since_connect(price_key(10.10)), (TradedVolume::AtPrice{1000, 1000}));
  EXPECT_EQ(traded.since_connect(price_key(10.00)), (TradedVolume::AtPrice{600, 0}));
  EXPECT_EQ(traded.since_connect(price_key(10.05)), (TradedVolume::AtPrice{200, 200}));
}

TEST_F(TradeForwarding, StreamEndEndsTheTaskSilently) {
  start();
  ASSERT_TRUE(feed(trades(3)));
  trade_tx_.reset();
  ASSERT_TRUE(join().ok());
  EXPECT_EQ(record().count(kTradeUpdateEvent), 3u);
  EXPECT_EQ(record().events.size(), 3u);
  EXPECT_TRUE(logs_.entries().empty());
}

TEST_F(TradeForwarding, ShutdownFalseGoesOnTrueEnds) {
  start();
  shutdown_tx_->send(false);
  ASSERT_TRUE(feed(trades(1)));
  ASSERT_TRUE(app_->wait_for_count(kTradeUpdateEvent, 1));
  shutdown_tx_->send(true);
  ASSERT_TRUE(join().ok());
  EXPECT_FALSE(feed(trades(1)));  // the task has let go of its queue
  EXPECT_EQ(record().events.size(), 1u);
  EXPECT_TRUE(logs_.entries().empty());
}

TEST_F(TradeForwarding, ShutdownSenderGoneEndsTheTask) {
  start();
  shutdown_tx_.reset();
  ASSERT_TRUE(join().ok());
  EXPECT_FALSE(feed(trades(1)));
}

// What feed stop does to a feed: one signal for both tasks, then cancel and wait for each.
TEST(ForwardingStop, OneSignalEndsBothTasksAndNothingIsSentAfter) {
  log::LogCapture logs;
  runtime::Runtime runtime;
  auto app = std::make_shared<FakeAppHandle>();
  auto state = std::make_shared<AppState>(Args{});
  auto depth = runtime::make_bounded_queue<DepthUpdate>(1000);
  auto trade = runtime::make_bounded_queue<TradeUpdate>(1000);
  auto [shutdown_tx, shutdown_rx] = runtime::make_watch(false);
  // The book stays in order, so the depth is never asked for again.
  const DepthRequest no_second_request = [](runtime::WatchReceiver<std::int32_t>) {
    return []() -> asio::awaitable<runtime::QueueReceiver<DepthUpdate>> {
      ADD_FAILURE() << "depth requested again";
      co_return runtime::make_bounded_queue<DepthUpdate>(1).receiver;
    }();
  };
  auto end = runtime::make_watch<std::optional<FeedEnd>>(std::nullopt);
  auto gateway_health = runtime::make_watch(ibkr::GatewayHealthView{});
  auto rows = runtime::make_watch(10);
  DepthRows depth_rows{std::move(rows.sender),
                       DepthRowsPlan(10, 7, std::chrono::steady_clock::now())};
  auto depth_task = runtime::spawn(
      runtime.executor(), ibkr_background(app, state, kFeed, std::move(depth.receiver), shutdown_rx,
                                          std::move(depth_rows), no_second_request,
                                          std::make_shared<ibkr::StreamEndNote>(),
                                          std::move(end.sender), gateway_health.receiver));
  auto trades_task = runtime::spawn(
      runtime.executor(),
      ibkr_trades_background(app, state, kFeed, std::move(trade.receiver), shutdown_rx));

  // Named records: GCC 12 mishandles aggregate temporaries inside a co_await expression.
  auto send_both = [&]() -> asio::awaitable<bool> {
    DepthUpdate update{0, DepthOperation::Insert, BookSide::Bid, 1.0, 1, ""};
    TradeUpdate print{"00:00:01", 1.0, 1, ""};
    const bool depth_taken = co_await depth.sender.send(std::move(update));
    const bool trade_taken = co_await trade.sender.send(std::move(print));
    co_return depth_taken&& trade_taken;
  };
  ASSERT_TRUE(block_on(runtime.executor(), send_both()));
  ASSERT_TRUE(app->wait_for([](const Record& r) {
    return r.count(kDepthUpdateEvent) == 1 && r.count(kTradeUpdateEvent) == 1;
  }));

  shutdown_tx.send(true);
  depth_task.cancel();
  block_on(runtime.executor(), depth_task.join());
  trades_task.cancel();
  block_on(runtime.executor(), trades_task.join());
  const std::size_t sent = app->record().events.size();

  EXPECT_FALSE(block_on(runtime.executor(), send_both()));
  EXPECT_FALSE(app->wait_for([&](const Record& r) { return r.events.size() > sent; },
                             std::chrono::milliseconds(300)));
  // Cancellation may overtake the signal, so the line may or may not be there, but never twice.
  EXPECT_LE(logs.messages("INFO").size(), 1u);
}

}  // namespace
}  // namespace quelmir::app
