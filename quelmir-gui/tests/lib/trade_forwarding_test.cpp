#include "trade_forwarding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "depth_forwarding.hpp"
#include "events.hpp"
#include "fake_app_handle.hpp"
#include "field_access.hpp"
#include "quelmir/ibkr/client_errc.hpp"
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
                                           shutdown_.receiver, std::move(touch_.reader))));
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
  SharedTouch touch_ = make_shared_touch();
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
  touch_.publisher.publish(0, BestPrices{10.00, 10.10});
  auto set_live = [this]() -> asio::awaitable<void> {
    std::optional<FeedHealthPayload> live = FeedHealthPayload{"live"};
    co_await store(state_->health, std::move(live));
  };
  block_on(executor(), set_live());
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
    // The touch each print was weighed against goes with it: the page colours by where it hit.
    EXPECT_EQ(received[i].at("bid"), 10.00);
    EXPECT_EQ(received[i].at("ask"), 10.10);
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

// A tape the broker refuses ends the trade task, not the feed: the page hears why.
TEST_F(TradeForwarding, ARefusedTapeIsReportedAndEndsOnlyTheTape) {
  auto end_note = std::make_shared<ibkr::StreamEndNote>();
  const ibkr::BrokerError refusal{ibkr::broker_error_code(10189),
                                  "Failed to request tick-by-tick data"};
  end_note->record(refusal);
  task_.emplace(runtime::spawn(
      executor(), ibkr_trades_background(app_, state_, kFeed, std::move(queue_.receiver),
                                         shutdown_.receiver, std::move(touch_.reader), end_note)));
  trade_tx_.reset();
  ASSERT_TRUE(join().ok());
  MarketAccessPayload refused;
  refused.tape = "refused";
  refused.tape_reason = "Failed to request tick-by-tick data";
  EXPECT_EQ(record().events,
            (std::vector<testing::Emitted>{{"market-access", to_json(refused), kFeed}}));
}

// A tape the broker's limit holds back is told refused while it lasts, and back once trades
// flow; the task goes on throughout.
TEST_F(TradeForwarding, ATapeHeldBackByTheLimitIsToldAndItsReturn) {
  auto limit = runtime::make_watch<std::optional<std::string>>(std::nullopt);
  task_.emplace(runtime::spawn(
      executor(),
      ibkr_trades_background(app_, state_, kFeed, std::move(queue_.receiver), shutdown_.receiver,
                             std::move(touch_.reader), nullptr, limit.receiver)));
  const std::string words = "Max number of tick-by-tick requests has been reached.";
  limit.sender.send(words);
  MarketAccessPayload refused;
  refused.tape = "refused";
  refused.tape_reason = words;
  ASSERT_TRUE(app_->wait_for_count(kMarketAccessEvent, 1));
  EXPECT_EQ(record().payloads(kMarketAccessEvent).back(), to_json(refused));
  limit.sender.send(std::nullopt);
  ASSERT_TRUE(app_->wait_for_count(kMarketAccessEvent, 2));
  EXPECT_EQ(record().payloads(kMarketAccessEvent).back(), to_json(MarketAccessPayload{}));
  // Its sender gone with the subscription: the trades still come.
  { auto gone = std::move(limit.sender); }
  ASSERT_TRUE(feed(trades(2)));
  ASSERT_TRUE(app_->wait_for_count(kTradeUpdateEvent, 2));
  EXPECT_EQ(record().count(kMarketAccessEvent), 2u);
}

// A stream lost with the link is not the broker refusing the tape.
TEST_F(TradeForwarding, AStreamEndOtherwiseSaysNothing) {
  auto end_note = std::make_shared<ibkr::StreamEndNote>();
  end_note->record(ibkr::BrokerError{{}, "the gateway closed the connection"});
  task_.emplace(runtime::spawn(
      executor(), ibkr_trades_background(app_, state_, kFeed, std::move(queue_.receiver),
                                         shutdown_.receiver, std::move(touch_.reader), end_note)));
  trade_tx_.reset();
  ASSERT_TRUE(join().ok());
  EXPECT_TRUE(record().events.empty());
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

// What one connection brings, numbered as the client numbers it: the depth rows in one stream
// and the trades in the other, each with its place on the socket.
struct SocketScript {
  std::vector<DepthUpdate> rows;
  std::vector<TradeUpdate> trades;
};

// An inside quote that appears and is taken at once, round after round on both sides: an ask at
// 10.02 inside 10.00 x 10.10, 300 shares printed at it, the ask gone; then a bid at 10.08, 100
// shares printed at it, the bid gone. By the socket's order every print at 10.02 is a buy and
// every one at 10.08 a sell; against the book without the quote, the other way round.
SocketScript taken_inside_quotes(int rounds) {
  SocketScript script;
  SocketOrder place;
  auto row = [&](DepthOperation op, BookSide side, double price, std::int64_t size) {
    ++place.depth_rows;
    script.rows.push_back({0, op, side, price, size, "ARCA", place});
  };
  auto trade = [&](double price, std::int64_t size) {
    ++place.trades;
    script.trades.push_back({"09:30:00", price, size, "ARCA", false, place});
  };
  row(DepthOperation::Insert, BookSide::Bid, 10.00, 500);
  row(DepthOperation::Insert, BookSide::Ask, 10.10, 700);
  for (int i = 0; i < rounds; ++i) {
    row(DepthOperation::Insert, BookSide::Ask, 10.02, 300);
    trade(10.02, 300);
    row(DepthOperation::Delete, BookSide::Ask, 10.02, 0);
    row(DepthOperation::Insert, BookSide::Bid, 10.08, 100);
    trade(10.08, 100);
    row(DepthOperation::Delete, BookSide::Bid, 10.08, 0);
  }
  return script;
}

// Both forwarding tasks of one live feed, each started when the test says.
class OrderFlow {
 public:
  explicit OrderFlow(std::chrono::nanoseconds rows_wait) : touch_(make_shared_touch(rows_wait)) {
    auto set_live = [this]() -> asio::awaitable<void> {
      std::optional<FeedHealthPayload> live = FeedHealthPayload{"live"};
      co_await store(state_->health, std::move(live));
    };
    block_on(executor(), set_live());
  }
  ~OrderFlow() {
    shutdown_.sender.send(true);
    for (auto* task : {&depth_task_, &trades_task_}) {
      if (!*task) continue;
      (*task)->cancel();
      block_on(executor(), (*task)->join());
    }
  }

  asio::any_io_executor executor() { return runtime_.executor(); }

  void start_depth() {
    auto rows = runtime::make_watch(10);
    DepthRows depth_rows{std::move(rows.sender),
                         DepthRowsPlan(10, 10, std::chrono::steady_clock::now())};
    const DepthRequest no_second_request = [](runtime::WatchReceiver<std::int32_t>) {
      return []() -> asio::awaitable<runtime::QueueReceiver<DepthUpdate>> {
        ADD_FAILURE() << "depth requested again";
        co_return runtime::make_bounded_queue<DepthUpdate>(1).receiver;
      }();
    };
    depth_task_.emplace(runtime::spawn(
        executor(), ibkr_background(app_, state_, kFeed, std::move(depth_.receiver),
                                    shutdown_.receiver, std::move(depth_rows), no_second_request,
                                    std::make_shared<ibkr::StreamEndNote>(), std::move(end_.sender),
                                    gateway_health_.receiver, std::move(touch_.publisher))));
  }
  void start_trades() {
    trades_task_.emplace(runtime::spawn(
        executor(), ibkr_trades_background(app_, state_, kFeed, std::move(trade_.receiver),
                                           shutdown_.receiver, std::move(touch_.reader))));
  }

  bool feed_rows(std::vector<DepthUpdate> rows) {
    return testing::send_all(executor(), depth_.sender, std::move(rows));
  }
  bool feed_trades(std::vector<TradeUpdate> trades) {
    return testing::send_all(executor(), trade_.sender, std::move(trades));
  }
  // What one read brought, each stream's share as one batch.
  bool feed_read(std::vector<DepthUpdate> rows, std::vector<TradeUpdate> trades) {
    return testing::send_batch(executor(), depth_.sender, std::move(rows)) &&
           testing::send_batch(executor(), trade_.sender, std::move(trades));
  }

  // Until the depth task has applied `count` records.
  bool book_has_applied(std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      auto applied = [this]() -> asio::awaitable<std::uint64_t> {
        auto book = co_await state_->book.lock();
        co_return book->update_count;
      };
      if (block_on(executor(), applied()) >= count) return true;
      std::this_thread::yield();
    }
    return false;
  }

  const std::shared_ptr<FakeAppHandle>& app() const { return app_; }

 private:
  runtime::Runtime runtime_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(Args{});
  runtime::BoundedQueue<DepthUpdate> depth_ = runtime::make_bounded_queue<DepthUpdate>(1000);
  runtime::BoundedQueue<TradeUpdate> trade_ = runtime::make_bounded_queue<TradeUpdate>(1000);
  runtime::Watch<bool> shutdown_ = runtime::make_watch(false);
  runtime::Watch<std::optional<FeedEnd>> end_ =
      runtime::make_watch<std::optional<FeedEnd>>(std::nullopt);
  runtime::Watch<ibkr::GatewayHealthView> gateway_health_ =
      runtime::make_watch(ibkr::GatewayHealthView{});
  SharedTouch touch_;
  std::optional<runtime::TaskHandle<void>> depth_task_;
  std::optional<runtime::TaskHandle<void>> trades_task_;
};

// However the two tasks are scheduled, each print takes the side the socket's order gives it
// and the delta comes out exact: the depth task far ahead (every row applied before the first
// trade is looked at), far behind (every trade waiting before the first row is applied), and
// both fed as the records come, one at a time, alternating as on the socket, and in batches as
// reads of several messages bring them.
TEST(OrderFlowBySocketOrder, EveryPrintTakesTheSideOfTheSocketsOrder) {
  enum class Schedule { depth_ahead, trades_ahead, as_they_come, reads_of_seven };
  const std::vector<std::pair<const char*, Schedule>> schedules = {
      {"depth ahead", Schedule::depth_ahead},
      {"trades ahead", Schedule::trades_ahead},
      {"as they come", Schedule::as_they_come},
      {"reads of seven messages", Schedule::reads_of_seven},
  };
  constexpr int kRounds = 20;
  const SocketScript script = taken_inside_quotes(kRounds);
  for (const auto& [name, schedule] : schedules) {
    SCOPED_TRACE(name);
    log::LogCapture logs;
    // Long enough that no row is given up for on a loaded machine: the order, not the bound, is
    // what this shows.
    OrderFlow flow(testing::kPatience);
    switch (schedule) {
      case Schedule::depth_ahead:
        // Queued before the depth task starts: a snapshot tick between two of its rows would wait
        // for the trades before them, which nobody takes yet.
        ASSERT_TRUE(flow.feed_rows(script.rows));
        flow.start_depth();
        ASSERT_TRUE(flow.book_has_applied(script.rows.size()));
        flow.start_trades();
        ASSERT_TRUE(flow.feed_trades(script.trades));
        break;
      case Schedule::trades_ahead:
        flow.start_trades();
        ASSERT_TRUE(flow.feed_trades(script.trades));
        flow.start_depth();
        ASSERT_TRUE(flow.feed_rows(script.rows));
        break;
      case Schedule::as_they_come: {
        flow.start_depth();
        flow.start_trades();
        std::size_t next_trade = 0;
        for (const auto& row : script.rows) {
          while (next_trade < script.trades.size() &&
                 script.trades[next_trade].arrival.depth_rows < row.arrival.depth_rows) {
            ASSERT_TRUE(flow.feed_trades({script.trades[next_trade++]}));
          }
          ASSERT_TRUE(flow.feed_rows({row}));
        }
        break;
      }
      case Schedule::reads_of_seven: {
        flow.start_depth();
        flow.start_trades();
        // A message's place on the socket is its rows and trades so far together.
        auto place = [](SocketOrder at) { return at.depth_rows + at.trades; };
        std::size_t next_row = 0;
        std::size_t next_trade = 0;
        for (std::uint64_t read_end = 7;
             next_row < script.rows.size() || next_trade < script.trades.size(); read_end += 7) {
          std::vector<DepthUpdate> rows;
          std::vector<TradeUpdate> trades;
          while (next_row < script.rows.size() &&
                 place(script.rows[next_row].arrival) <= read_end) {
            rows.push_back(script.rows[next_row++]);
          }
          while (next_trade < script.trades.size() &&
                 place(script.trades[next_trade].arrival) <= read_end) {
            trades.push_back(script.trades[next_trade++]);
          }
          ASSERT_TRUE(flow.feed_read(std::move(rows), std::move(trades)));
        }
        break;
      }
    }
    ASSERT_TRUE(flow.app()->wait_for_count(kTradeUpdateEvent, script.trades.size()));
    const auto received = flow.app()->record().payloads(kTradeUpdateEvent);
    ASSERT_EQ(received.size(), script.trades.size());
    std::int64_t delta = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
      SCOPED_TRACE(i);
      const bool at_the_ask = script.trades[i].price < 10.05;
      delta += at_the_ask ? script.trades[i].size : -script.trades[i].size;
      EXPECT_EQ(received[i].at("side"), at_the_ask ? "buy" : "sell");
      EXPECT_EQ(received[i].at("side_certain"), true);
      EXPECT_EQ(received[i].at("delta"), delta);
    }
    EXPECT_EQ(delta, kRounds * (300 - 100));
  }
}

// 300 of an ask's 500 shares trade, and then its row shows the fill. The snapshot of the book with
// that row counts the print at the level, bought, though the trade task only starts after the
// depth task has applied every row: the snapshot waits for the trades before the book's last row.
TEST(OrderFlowBySocketOrder, ASnapshotCountsEveryTradeBeforeItsLastRow) {
  log::LogCapture logs;
  OrderFlow flow(testing::kPatience);
  SocketScript script;
  script.rows = {{0, DepthOperation::Insert, BookSide::Bid, 10.00, 500, "ARCA", {1, 0}},
                 {0, DepthOperation::Insert, BookSide::Ask, 10.10, 700, "ARCA", {2, 0}},
                 {0, DepthOperation::Insert, BookSide::Ask, 10.02, 500, "EDGX", {3, 0}},
                 {0, DepthOperation::Update, BookSide::Ask, 10.02, 200, "EDGX", {4, 1}}};
  script.trades = {{"09:30:00", 10.02, 300, "EDGX", false, {3, 1}}};
  flow.start_depth();
  ASSERT_TRUE(flow.feed_rows(script.rows));
  ASSERT_TRUE(flow.feed_trades(script.trades));
  ASSERT_TRUE(flow.book_has_applied(script.rows.size()));
  flow.start_trades();
  ASSERT_TRUE(flow.app()->wait_for([](const Record& r) {
    const auto books = r.payloads(kDepthUpdateEvent);
    return !books.empty() && books.back().at("update_count") == 4;
  }));
  const auto books = flow.app()->record().payloads(kDepthUpdateEvent);
  const auto full = std::find_if(books.begin(), books.end(),
                                 [](const Json& book) { return book.at("update_count") == 4; });
  ASSERT_NE(full, books.end());
  const Json& touch_level = full->at("asks").at(0);
  EXPECT_EQ(touch_level.at("price"), 10.02);
  EXPECT_EQ(touch_level.at("traded"), 300);
  EXPECT_EQ(touch_level.at("bought"), 300);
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
  auto touch = make_shared_touch();
  auto depth_task =
      runtime::spawn(runtime.executor(),
                     ibkr_background(app, state, kFeed, std::move(depth.receiver), shutdown_rx,
                                     std::move(depth_rows), no_second_request,
                                     std::make_shared<ibkr::StreamEndNote>(), std::move(end.sender),
                                     gateway_health.receiver, std::move(touch.publisher)));
  auto trades_task = runtime::spawn(
      runtime.executor(), ibkr_trades_background(app, state, kFeed, std::move(trade.receiver),
                                                 shutdown_rx, std::move(touch.reader)));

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
