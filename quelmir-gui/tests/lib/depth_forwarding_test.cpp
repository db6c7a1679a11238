#include "depth_forwarding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "events.hpp"
#include "fake_app_handle.hpp"
#include "field_access.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/log/capture.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "task_support.hpp"

namespace quelmir::app {
namespace {

using runtime::testing::block_on;
using testing::FakeAppHandle;
using testing::Record;

// Long enough for several snapshot ticks on a healthy machine. Only used to give a fault the
// chance to show (an event that must not come); a slow machine can make such a check pass
// without proof, never fail without cause.
constexpr auto kQuietSpell = 4 * kSnapshotPeriod;
// The feed the task under test forwards for: every event it sends carries its number.
constexpr FeedNumber kFeed = 7;

DepthUpdate row(DepthOperation op, BookSide side, std::int32_t position, double price,
                std::int64_t size, std::string market_maker = "") {
  return DepthUpdate{position, op, side, price, size, std::move(market_maker)};
}
DepthUpdate bid(std::int32_t position, double price, std::int64_t size, std::string mm = "") {
  return row(DepthOperation::Insert, BookSide::Bid, position, price, size, std::move(mm));
}
DepthUpdate ask(std::int32_t position, double price, std::int64_t size, std::string mm = "") {
  return row(DepthOperation::Insert, BookSide::Ask, position, price, size, std::move(mm));
}

// A small book: two named and unnamed rows at the best bid, a crossed-free spread.
const std::vector<DepthUpdate> kBook{
    bid(0, 10.05, 300, "NSDQ"), bid(1, 10.05, 100),         bid(2, 10.04, 50, "ARCA"),
    bid(3, 10.03, 10, "EDGX"),  ask(0, 10.07, 200, "EDGX"), ask(1, 10.08, 70),
};

// Runs the depth task on hand-fed queues and records what it sends.
class DepthForwarding : public ::testing::Test {
 protected:
  void TearDown() override {
    if (task_) stop();
  }

  asio::any_io_executor executor() { return runtime_.executor(); }

  // The task starts with `rows` requested for the state's display depth.
  void start(std::int32_t rows = 10) {
    auto wanted = runtime::make_watch(rows);
    rows_seen_.emplace(std::move(wanted.receiver));
    const std::uint64_t depth = block_on(executor(), load(state_->depth));
    DepthRows depth_rows{std::move(wanted.sender),
                         DepthRowsPlan(rows, depth, std::chrono::steady_clock::now())};
    task_.emplace(runtime::spawn(
        executor(),
        ibkr_background(app_, state_, kFeed, std::move(queue_.receiver), shutdown_.receiver,
                        std::move(depth_rows), request_depth(), end_note_, std::move(end_.sender),
                        gateway_health_.receiver, std::move(touch_.publisher))));
  }

  // The rows the depth stream has been told to ask for, once they differ from `rows`.
  std::optional<std::int32_t> rows_asked_beyond(std::int32_t rows) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (rows_seen_->has_changed()) {
        const std::int32_t now = rows_seen_->get();
        if (now != rows) return now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  // Stands in for asking the broker again: each request opens a fresh queue, whose sending end
  // the test holds as the new stream.
  DepthRequest request_depth() {
    return [this](runtime::WatchReceiver<std::int32_t>)
               -> asio::awaitable<runtime::QueueReceiver<DepthUpdate>> {
      auto queue = runtime::make_bounded_queue<DepthUpdate>(1000);
      const std::lock_guard lock(requests_mutex_);
      requested_.push_back(std::move(queue.sender));
      co_return std::move(queue.receiver);
    };
  }

  std::size_t requests() {
    const std::lock_guard lock(requests_mutex_);
    return requested_.size();
  }

  bool feed_requested(std::size_t request, std::vector<DepthUpdate> records) {
    std::optional<runtime::QueueSender<DepthUpdate>> tx;
    {
      const std::lock_guard lock(requests_mutex_);
      tx = requested_.at(request);
    }
    return testing::send_all(executor(), std::move(*tx), std::move(records));
  }

  bool wait_for_snapshot(const Json& wanted) const {
    return app_->wait_for([&](const Record& r) {
      const auto payloads = r.payloads(kDepthUpdateEvent);
      return !payloads.empty() && payloads.back() == wanted;
    });
  }

  bool logged_warning(std::string_view start, std::string_view end) {
    return logs_.wait_for([&](const std::vector<log::LogEntry>& entries) {
      return std::any_of(entries.begin(), entries.end(), [&](const log::LogEntry& e) {
        return e.level == "WARN" && e.message.starts_with(start) && e.message.ends_with(end);
      });
    });
  }

  bool feed(std::vector<DepthUpdate> records) {
    return testing::send_all(executor(), *depth_tx_, std::move(records));
  }

  // Ends the depth stream: the subscription side lets go of its sending end.
  void close_stream() { depth_tx_.reset(); }

  runtime::TaskOutcome<void> join() { return block_on(executor(), task_->join()); }

  // Feed stop: the signal turns true and the task is cancelled and awaited.
  void stop() {
    if (shutdown_tx_) shutdown_tx_->send(true);
    task_->cancel();
    join();
    task_.reset();
  }

  Record record() const { return app_->record(); }
  bool wait_for_snapshots(std::size_t n) const {
    return app_->wait_for_count(kDepthUpdateEvent, n);
  }
  bool quiet_after(std::size_t events) const {
    return !app_->wait_for([&](const Record& r) { return r.events.size() > events; },
                           std::chrono::duration_cast<std::chrono::milliseconds>(kQuietSpell));
  }

  Json last_snapshot() const { return record().payloads(kDepthUpdateEvent).back(); }

  static Json expected(std::vector<AggregatedLevel> bids, std::vector<AggregatedLevel> asks,
                       std::optional<double> best_bid, std::optional<double> best_ask,
                       std::uint64_t update_count) {
    std::optional<double> spread;
    if (best_bid && best_ask) spread = *best_ask - *best_bid;
    return to_json(DepthUpdatePayload{std::move(bids), std::move(asks), spread, best_bid, best_ask,
                                      update_count});
  }

  log::LogCapture logs_;
  runtime::Runtime runtime_;
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(Args{});
  runtime::BoundedQueue<DepthUpdate> queue_ = runtime::make_bounded_queue<DepthUpdate>(1000);
  std::optional<runtime::QueueSender<DepthUpdate>> depth_tx_{std::move(queue_.sender)};
  runtime::Watch<bool> shutdown_ = runtime::make_watch(false);
  std::shared_ptr<ibkr::StreamEndNote> end_note_ = std::make_shared<ibkr::StreamEndNote>();
  SharedTouch touch_ = make_shared_touch();
  runtime::Watch<ibkr::GatewayHealthView> gateway_health_ =
      runtime::make_watch(ibkr::GatewayHealthView{});
  runtime::Watch<std::optional<FeedEnd>> end_ =
      runtime::make_watch<std::optional<FeedEnd>>(std::nullopt);
  std::optional<runtime::WatchSender<bool>> shutdown_tx_{std::move(shutdown_.sender)};
  std::optional<runtime::TaskHandle<void>> task_;
  std::optional<runtime::WatchReceiver<std::int32_t>> rows_seen_;
  std::mutex requests_mutex_;
  std::vector<runtime::QueueSender<DepthUpdate>> requested_;
};

TEST_F(DepthForwarding, NoRecordsNoSnapshotAndShutdownIsLogged) {
  start();
  EXPECT_TRUE(quiet_after(0));
  stop();
  EXPECT_TRUE(record().events.empty());
  EXPECT_EQ(logs_.messages("INFO"), std::vector<std::string>{"IBKR background task shutting down"});
}

TEST_F(DepthForwarding, OneRecordGivesExactlyOneSnapshot) {
  start();
  ASSERT_TRUE(feed({bid(0, 10.05, 300, "NSDQ")}));
  ASSERT_TRUE(wait_for_snapshots(1));
  EXPECT_TRUE(quiet_after(1));
  EXPECT_EQ(record().count(kDepthUpdateEvent), 1u);
  EXPECT_EQ(last_snapshot(), expected({{10.05, 300, {{"NSDQ", 300}}}}, {}, 10.05, std::nullopt, 1));
}

// Records queued before the task starts are all applied before the tick that is due at start,
// so they come out as one snapshot, aggregated to the display depth.
TEST_F(DepthForwarding, QueuedRecordsComeOutAsOneSnapshotAtTheDisplayDepth) {
  block_on(executor(), store(state_->depth, 2));
  ASSERT_TRUE(feed(kBook));
  start();
  ASSERT_TRUE(wait_for_snapshots(1));
  EXPECT_TRUE(quiet_after(1));
  EXPECT_EQ(record().count(kDepthUpdateEvent), 1u);
  EXPECT_EQ(last_snapshot(),
            expected({{10.05, 400, {{"NSDQ", 300}, {"", 100}}}, {10.04, 50, {{"ARCA", 50}}}},
                     {{10.07, 200, {{"EDGX", 200}}}, {10.08, 70, {{"", 70}}}}, 10.05, 10.07, 6));
}

// What traded at a level changes without the book: the page hears of it at the next tick all
// the same, once.
TEST_F(DepthForwarding, ATradeAtAShownLevelIsSentWithoutABookChange) {
  start();
  ASSERT_TRUE(feed(kBook));
  ASSERT_TRUE(wait_for_snapshots(1));
  ASSERT_TRUE(quiet_after(1));
  auto trade = [this]() -> asio::awaitable<void> {
    auto traded = co_await state_->traded.lock();
    traded->add(10.04, 30, TradeSide::buy, TradedVolume::Clock::now());
  };
  block_on(executor(), trade());
  ASSERT_TRUE(wait_for_snapshots(2));
  EXPECT_TRUE(quiet_after(2));
  const Json bids = last_snapshot().at("bids");
  EXPECT_EQ(bids.at(1).at("price"), 10.04);
  EXPECT_EQ(bids.at(1).at("traded"), 30);
  EXPECT_EQ(bids.at(1).at("bought"), 30);
  EXPECT_EQ(bids.at(0).at("traded"), 0);
  EXPECT_EQ(last_snapshot().at("update_count"), 6);
}

// The heatmap's columns come once a second while the page shows the heatmap, each with the
// levels on screen, and stop when it is hidden.
TEST_F(DepthForwarding, HeatmapColumnsComeOnlyWhileTheHeatmapIsShown) {
  start();
  ASSERT_TRUE(feed(kBook));
  ASSERT_TRUE(wait_for_snapshots(1));
  block_on(executor(), store(state_->heatmap_shown, true));
  ASSERT_TRUE(app_->wait_for_count(kHeatmapColumnEvent, 2));
  const auto columns = record().payloads(kHeatmapColumnEvent);
  EXPECT_EQ(columns[1].at("second"), columns[0].at("second").get<std::int64_t>() + 1);
  EXPECT_EQ(columns[0].at("bids"), Json::parse("[[10.05,400],[10.04,50],[10.03,10]]"));
  EXPECT_EQ(columns[0].at("best_ask"), 10.07);

  block_on(executor(), store(state_->heatmap_shown, false));
  // One may have been under way when the page hid the heatmap; none after it.
  const std::size_t seen = record().count(kHeatmapColumnEvent) + 1;
  EXPECT_FALSE(app_->wait_for([&](const Record& r) { return r.count(kHeatmapColumnEvent) > seen; },
                              std::chrono::milliseconds(1500)));
}

TEST_F(DepthForwarding, BurstBetweenTicksGivesOneSnapshotCountingEveryRecord) {
  start();
  ASSERT_TRUE(feed(kBook));
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    auto snapshots = r.payloads(kDepthUpdateEvent);
    return !snapshots.empty() && snapshots.back()["update_count"] == 6;
  }));
  const std::size_t before = record().count(kDepthUpdateEvent);

  // While the test holds the book, the task cannot apply anything, so the whole burst is
  // queued before the first of it is applied, and the queue is drained before the next tick.
  std::vector<DepthUpdate> burst;
  for (int i = 0; i < 40; ++i) {
    burst.push_back(row(DepthOperation::Update, BookSide::Ask, 1, 10.08, 100 + i));
  }
  {
    auto book = block_on(executor(), state_->book.lock());
    ASSERT_TRUE(feed(burst));
  }
  ASSERT_TRUE(wait_for_snapshots(before + 1));
  EXPECT_TRUE(quiet_after(record().events.size()));
  EXPECT_EQ(record().count(kDepthUpdateEvent), before + 1);
  EXPECT_EQ(last_snapshot()["update_count"], 46);
  EXPECT_EQ(last_snapshot()["asks"][1]["total_size"], 139);
}

// More records than the queue holds: the sender waits for room, nothing is dropped. The rows
// keep the book in order and within its rows, as a sound gateway's do, however many snapshot
// ticks the flood spans: a book that looked broken would be asked for again, and the flood's
// queue let go.
TEST_F(DepthForwarding, FloodLosesNoRecord) {
  start();
  constexpr int kFlood = 5000;
  constexpr int kRows = 10;
  std::vector<DepthUpdate> flood;
  for (int i = 0; i < kFlood; ++i) {
    const int position = i % kRows;
    const auto operation = i < kRows ? DepthOperation::Insert : DepthOperation::Update;
    flood.push_back(row(operation, BookSide::Bid, position, 10.0 - position * 0.01, 1 + i));
  }
  ASSERT_TRUE(feed(flood));
  ASSERT_TRUE(app_->wait_for([](const Record& r) {
    auto snapshots = r.payloads(kDepthUpdateEvent);
    return !snapshots.empty() && snapshots.back()["update_count"] == kFlood;
  }));
  std::uint64_t previous = 0;
  for (const auto& snapshot : record().payloads(kDepthUpdateEvent)) {
    EXPECT_GT(snapshot["update_count"].get<std::uint64_t>(), previous);
    previous = snapshot["update_count"].get<std::uint64_t>();
  }
}

// On a quiet book the trader still sees a new depth at once: no book change is needed.
TEST_F(DepthForwarding, DepthChangeShowsAtTheNextTickOnAQuietBook) {
  start();
  ASSERT_TRUE(feed(kBook));
  ASSERT_TRUE(wait_for_snapshots(1));
  EXPECT_TRUE(quiet_after(record().events.size()));
  const std::size_t before = record().events.size();

  block_on(executor(), store(state_->depth, 1));
  ASSERT_TRUE(wait_for_snapshots(before + 1));
  EXPECT_EQ(last_snapshot(), expected({{10.05, 400, {{"NSDQ", 300}, {"", 100}}}},
                                      {{10.07, 200, {{"EDGX", 200}}}}, 10.05, 10.07, 6));
  EXPECT_TRUE(quiet_after(before + 1));
}

// Three venues at each price: the four rows asked for show two levels where the depth wants
// three. The stream is told to ask for the rows three levels take, the state says so, and the
// log says why; the book's limit follows, so the longer side is kept whole.
TEST_F(DepthForwarding, TooFewLevelsForTheDepthAskForMoreRows) {
  block_on(executor(), store(state_->depth, 3));
  block_on(executor(), store(state_->ibkr_rows, 4));
  {
    Orderstack book("AAPL", 4);
    block_on(executor(), store(state_->book, std::move(book)));
  }
  start(4);
  ASSERT_TRUE(
      feed({bid(0, 10.05, 100, "NSDQ"), bid(1, 10.05, 100, "ARCA"), bid(2, 10.04, 100, "NSDQ"),
            bid(3, 10.04, 100, "ARCA"), ask(0, 10.07, 100, "EDGX"), ask(1, 10.08, 100, "EDGX"),
            ask(2, 10.09, 100, "EDGX")}));
  const auto asked = rows_asked_beyond(4);
  ASSERT_TRUE(asked.has_value()) << "no request for more rows";
  EXPECT_EQ(*asked, 11);  // 3 levels of 2 rows, and the margin of 5
  EXPECT_EQ(block_on(executor(), load(state_->ibkr_rows)), 11);
  EXPECT_TRUE(logs_.wait_for([](const std::vector<log::LogEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const log::LogEntry& e) {
      return e.level == "INFO" &&
             e.message == "Requesting depth for AAPL again with 11 rows: 2 of 3 levels filled";
    });
  }));
  EXPECT_EQ(block_on(executor(), state_->book.lock())->row_limit(), 16u);
  // The same stream carries the new rows: nothing was asked of the request function.
  EXPECT_EQ(requests(), 0u);
}

TEST_F(DepthForwarding, EmptySidesGiveNullPrices) {
  start();
  ASSERT_TRUE(feed({ask(0, 10.07, 200)}));
  ASSERT_TRUE(wait_for_snapshots(1));
  EXPECT_EQ(last_snapshot(), expected({}, {{10.07, 200, {{"", 200}}}}, std::nullopt, 10.07, 1));

  ASSERT_TRUE(feed({row(DepthOperation::Delete, BookSide::Ask, 0, 0, 0)}));
  ASSERT_TRUE(wait_for_snapshots(2));
  EXPECT_EQ(last_snapshot(), expected({}, {}, std::nullopt, std::nullopt, 2));
}

TEST_F(DepthForwarding, StreamEndMidFeedReportsDisconnectedAndSendsNothingAfter) {
  block_on(executor(), store(state_->symbol, "AAPL"));
  block_on(executor(), store(state_->ibkr_rows, 17));
  block_on(executor(), store(state_->connected, true));
  start();
  ASSERT_TRUE(feed(kBook));
  ASSERT_TRUE(wait_for_snapshots(1));
  ASSERT_TRUE(feed({bid(4, 10.02, 5), bid(5, 10.01, 5), bid(6, 10.00, 5)}));
  end_note_->record(ibkr::BrokerError{{}, "the gateway closed the connection"});
  close_stream();

  ASSERT_TRUE(join().ok());
  // The keeper hears why, after the page has heard of the end.
  EXPECT_EQ(end_.receiver.get(), (FeedEnd{{}, "the gateway closed the connection"}));
  task_.reset();
  const Record seen = record();
  ASSERT_FALSE(seen.events.empty());
  for (const auto& e : seen.events) EXPECT_EQ(e.feed, kFeed) << e;
  EXPECT_EQ(seen.events.back(),
            (testing::Emitted{"connection-status",
                              to_json(ConnectionStatusPayload{false, "AAPL", 17}), kFeed}));
  EXPECT_EQ(seen.count(kConnectionStatusEvent), 1u);
  EXPECT_TRUE(quiet_after(seen.events.size()));
  EXPECT_FALSE(block_on(executor(), load(state_->connected)));
  EXPECT_EQ(block_on(executor(), state_->book.lock())->update_count, 9u);
  EXPECT_EQ(logs_.messages("INFO"), std::vector<std::string>{"IBKR depth stream ended"});
}

// A stream that was never fed and closes at once: the page still hears that the feed is down.
TEST_F(DepthForwarding, StreamEndWithoutRecordsWithoutSymbol) {
  close_stream();
  start();
  ASSERT_TRUE(join().ok());
  task_.reset();
  EXPECT_EQ(record().events,
            (std::vector<testing::Emitted>{
                {"connection-status", to_json(ConnectionStatusPayload{false, std::nullopt, 10}),
                 kFeed}}));
  EXPECT_EQ(end_.receiver.get(), (FeedEnd{{}, "the depth stream ended"}));
}

// A book the broker refuses is no feed that ended: nobody reconnects, the page hears why, and
// the feed's health still reaches it until the connection itself is gone.
TEST_F(DepthForwarding, ARefusedBookLeavesTheFeedRunning) {
  const std::pair<int, const char*> refusals[] = {
      {10092, "Deep market data is not supported for this combination of security type/exchange"},
      {354, "Requested market data is not subscribed."}};
  for (const auto& [code, text] : refusals) {
    SCOPED_TRACE(code);
    auto app = std::make_shared<FakeAppHandle>();
    auto state = std::make_shared<AppState>(Args{});
    block_on(executor(), store(state->connected, true));
    auto queue = runtime::make_bounded_queue<DepthUpdate>(10);
    auto shutdown = runtime::make_watch(false);
    auto health = runtime::make_watch(ibkr::GatewayHealthView{});
    auto end = runtime::make_watch<std::optional<FeedEnd>>(std::nullopt);
    auto end_note = std::make_shared<ibkr::StreamEndNote>();
    auto rows = runtime::make_watch(10);
    SharedTouch touch = make_shared_touch();
    const ibkr::BrokerError refusal{ibkr::broker_error_code(code), text};
    end_note->record(refusal);
    { auto gone = std::move(queue.sender); }
    auto task = runtime::spawn(
        executor(), ibkr_background(app, state, kFeed, std::move(queue.receiver), shutdown.receiver,
                                    DepthRows{std::move(rows.sender), DepthRowsPlan(10, 7, {})},
                                    request_depth(), end_note, std::move(end.sender),
                                    health.receiver, std::move(touch.publisher)));
    MarketAccessPayload refused;
    refused.depth = "refused";
    refused.depth_reason = text;
    ASSERT_TRUE(app->wait_for_count(kMarketAccessEvent, 1));
    EXPECT_EQ(app->record().payloads(kMarketAccessEvent).back(), to_json(refused));
    health.sender.send({ibkr::HealthKind::stale, "IB servers unreachable (1100)"});
    ASSERT_TRUE(app->wait_for_count(kFeedHealthEvent, 1));
    EXPECT_EQ(app->record().count(kConnectionStatusEvent), 0u);
    EXPECT_EQ(end.receiver.get(), std::nullopt);
    EXPECT_TRUE(block_on(executor(), load(state->connected)));
    EXPECT_EQ(block_on(executor(), load(state->access)), refused);

    // The link gone (its health with it): now the feed has ended, and a reconnect may help.
    { auto gone = std::move(health.sender); }
    ASSERT_TRUE(block_on(executor(), task.join()).ok());
    EXPECT_EQ(app->record().count(kConnectionStatusEvent), 1u);
    EXPECT_EQ(end.receiver.get(), (FeedEnd{{}, "the connection to the gateway ended"}));
  }
}

// The gateway's word on its links reaches the page as it changes, even while rows pour in.
TEST_F(DepthForwarding, GatewayHealthReachesThePage) {
  start();
  ASSERT_TRUE(feed(kBook));
  const std::vector<std::pair<ibkr::GatewayHealthView, Json>> steps{
      {{ibkr::HealthKind::stale, "IB servers unreachable (1100)"},
       to_json(FeedHealthPayload{"stale", "IB servers unreachable (1100)"})},
      {{ibkr::HealthKind::live, ""}, to_json(FeedHealthPayload{"live"})},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    gateway_health_.sender.send(steps[i].first);
    ASSERT_TRUE(app_->wait_for([&](const Record& r) {
      return r.payloads(kFeedHealthEvent).size() == i + 1 &&
             r.payloads(kFeedHealthEvent).back() == steps[i].second;
    }));
  }
  EXPECT_EQ(block_on(executor(), load(state_->health)), FeedHealthPayload{"live"});
}

TEST_F(DepthForwarding, ShutdownSignalReadings) {
  start();
  shutdown_tx_->send(false);  // a change that is not a request to end
  ASSERT_TRUE(feed({bid(0, 10.05, 300)}));
  ASSERT_TRUE(wait_for_snapshots(1));
  EXPECT_FALSE(task_->finished());

  shutdown_tx_->send(true);
  ASSERT_TRUE(join().ok());
  task_.reset();
  EXPECT_EQ(logs_.messages("INFO"), std::vector<std::string>{"IBKR background task shutting down"});
  // The task has let go of its queue: the subscription side finds out at its next record.
  EXPECT_FALSE(feed({bid(1, 10.04, 1)}));
  EXPECT_EQ(record().count(kDepthUpdateEvent), 1u);
}

// Without its sender the signal can never ask the task to end; the task ends rather than wait
// on a signal that stays ready forever.
TEST_F(DepthForwarding, ShutdownSenderGoneEndsTheTask) {
  start();
  shutdown_tx_.reset();
  ASSERT_TRUE(join().ok());
  task_.reset();
  EXPECT_TRUE(logs_.messages("INFO").empty());
}

TEST_F(DepthForwarding, NothingIsSentAfterAStop) {
  start();
  ASSERT_TRUE(feed(kBook));
  ASSERT_TRUE(wait_for_snapshots(1));
  const std::size_t sent = record().events.size();
  stop();
  EXPECT_FALSE(feed({bid(9, 9.0, 1)}));
  EXPECT_TRUE(quiet_after(sent));
}

}  // namespace
}  // namespace quelmir::app

namespace quelmir::app {
namespace {

TEST_F(DepthForwarding, ABookOutOfOrderIsRequestedAgainAndRebuiltFromTheBrokersRows) {
  block_on(executor(), store(state_->book, Orderstack("AAPL", 10)));
  start();
  // 10.06 below 10.05: the bids are out of order, and nothing comes to put them right.
  ASSERT_TRUE(feed({bid(0, 10.05, 100), bid(1, 10.06, 200), ask(0, 10.07, 300)}));
  ASSERT_TRUE(
      logged_warning("Depth book for AAPL out of order for ", " s; requesting depth again"));
  // The book is emptied at once, and the trader sees it so.
  ASSERT_TRUE(wait_for_snapshot(expected({}, {}, std::nullopt, std::nullopt, 3)));
  ASSERT_EQ(requests(), 1u);

  // The old stream has been let go: its next record finds nobody to take it.
  EXPECT_FALSE(feed({bid(0, 10.04, 1)}));
  // The new stream's rows rebuild the book; the count goes on.
  ASSERT_TRUE(feed_requested(0, {bid(0, 10.06, 200), bid(1, 10.05, 100), ask(0, 10.07, 300)}));
  ASSERT_TRUE(wait_for_snapshot(expected({{10.06, 200, {{"", 200}}}, {10.05, 100, {{"", 100}}}},
                                         {{10.07, 300, {{"", 300}}}}, 10.06, 10.07, 6)));
  EXPECT_TRUE(quiet_after(record().events.size()));
  EXPECT_EQ(requests(), 1u);
}

TEST_F(DepthForwarding, RowsOutsideTheBookAreReportedWithoutARequest) {
  block_on(executor(), store(state_->book, Orderstack("AAPL", 10)));
  start();
  ASSERT_TRUE(feed({bid(0, 10.05, 100), row(DepthOperation::Delete, BookSide::Bid, 4, 0, 0)}));
  ASSERT_TRUE(logged_warning("Depth book for AAPL: 1 update(s) named rows outside the book", ""));
  ASSERT_TRUE(wait_for_snapshot(expected({{10.05, 100, {{"", 100}}}}, {}, 10.05, std::nullopt, 2)));
  EXPECT_TRUE(quiet_after(record().events.size()));
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace quelmir::app
