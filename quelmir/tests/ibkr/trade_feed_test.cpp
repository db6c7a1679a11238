/*
 * Runs the trade feed of a real client against a simulated gateway process. Each test starts the
 * simulator with options that shape its stream or its refusals, subscribes, and takes records from
 * the receiver. The outcome is then read from three places: the records, the client's log, and the
 * simulator's standard error, which shows the requests that reached it. That last one arrives
 * through a pipe, so its lines are waited for.
 */
#include "quelmir/ibkr/trade_feed.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>

#include "feed_test_support.hpp"
#include "quelmir/ibkr/mapping.hpp"

namespace quelmir::ibkr {
namespace {

using testing::block_on;
using testing::ScenarioFile;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class TradeFeedTest : public testing::FeedTest {};

TEST_F(TradeFeedTest, TradesArriveAsTapeRecords) {
  const auto wall_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Read before anything is asked for, so it is a lower bound for every arrival stamp; taken_ms,
  // read after the last record is taken, is the upper bound.
  const std::int64_t asked_ms = wall_ms();
  start({"--rate", "400"});
  auto receiver = trades();
  const auto records = take(receiver, 5);
  ASSERT_EQ(records.size(), 5u);
  const std::int64_t taken_ms = wall_ms();
  const std::regex time_of_day("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
  std::int64_t previous_ms = asked_ms;
  for (const auto& trade : records) {
    EXPECT_TRUE(std::regex_match(trade.time, time_of_day)) << trade.time;
    // The text and the number must tell the same moment, with the text in UTC and not in local
    // time.
    EXPECT_EQ(utc_time_of_day(trade.unix_time), trade.time);
    EXPECT_GT(trade.price, 0);
    EXPECT_GT(trade.size, 0);
    EXPECT_FALSE(trade.exchange.empty());
    // Stamped on the viewer's clock as it arrived, in the order of arrival.
    EXPECT_GE(trade.arrived_ms, previous_ms);
    EXPECT_LE(trade.arrived_ms, taken_ms);
    previous_ms = trade.arrived_ms;
  }
  EXPECT_TRUE(
      sim_->wait_for_stderr("recv REQ_TICK_BY_TICK_DATA req_id=1 symbol=AAPL type=AllLast"));
  EXPECT_TRUE(logged("INFO", "Subscribing to tick-by-tick trades for AAPL"));
  EXPECT_TRUE(logged("INFO", "Trade tick subscription active for AAPL"));
}

TEST_F(TradeFeedTest, ErrorsAreLoggedAndTheTapeGoesOn) {
  // The error is played after the second trade, so taking five records proves that at least three
  // came through after it.
  ScenarioFile scenario(
      "after 2 trades error 10089 Requested market data requires additional subscription for "
      "API.\n");
  start({"--rate", "400", "--scenario", scenario.path()});
  auto receiver = trades();
  ASSERT_EQ(take(receiver, 5).size(), 5u);
  EXPECT_TRUE(logged("WARN",
                     "Trade tick error for AAPL: error 10089: Requested market data requires "
                     "additional subscription for API."));
  EXPECT_EQ(testing::count_containing(log_.messages(), "Trade tick stream ended"), 0u);
}

TEST_F(TradeFeedTest, ConsumerGoneCancelsAtTheGateway) {
  start({"--rate", "400"});
  {
    // The inner block is the point of the test: the receiver's destruction at its end is what
    // makes the feed cancel at the gateway. No call asks for it.
    auto receiver = trades();
    ASSERT_EQ(take(receiver, 1).size(), 1u);
  }
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_TICK_BY_TICK_DATA req_id=1"));
  EXPECT_TRUE(logged("WARN", "Trade tick stream ended for AAPL"));
  EXPECT_EQ(testing::count_containing(log_.messages(), "Trade receiver dropped"), 0u);
}

TEST_F(TradeFeedTest, ConsumerGoneOnAQuietTapeCancelsAtOnce) {
  // One trade and then silence, so a feed that noticed the lost consumer only when handing over
  // the next trade would never send the cancel.
  start({"--rate", "0", "--trade-messages", "1"});
  {
    auto receiver = trades();
    ASSERT_EQ(take(receiver, 1).size(), 1u);
  }
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_TICK_BY_TICK_DATA req_id=1"));
  // The client goes only after the cancel has been seen; dropped earlier, it would close the
  // connection, and the cancel might never be sent.
  client_.reset();
  EXPECT_TRUE(sim_->wait_for_stderr("conn 1 closed"));
}

TEST_F(TradeFeedTest, RefusedByTheLimitIsAskedForAgainWhileDepthStreams) {
  ClientOptions options;
  options.limit_pause = std::chrono::seconds(2);
  // Asked again within the broker's 15 s, which the pacer and the simulator here let pass.
  start({"--rate", "400", "--reject-ticks", "10190", "--reject-count", "1",
         "--tick-by-tick-spacing", "0"},
        options);
  // Replaced before the subscription below, which is handed this pacer. It lifts the client's own
  // spacing, while the simulator's option lifts the gateway's; both are needed for a second
  // request after only 2 s.
  pacer_ = std::make_shared<TickByTickPacer>(TickByTickPacer::Clock::duration::zero());
  auto depth_rx = depth();
  auto limit = runtime::make_watch<std::optional<std::string>>(std::nullopt);
  // The receiving end stays with the test, while the sender is moved into the subscription, which
  // reports the limit through it.
  auto limit_told = limit.receiver;
  std::optional<runtime::WatchSender<std::optional<std::string>>> limit_tx =
      std::move(limit.sender);
  auto trades_rx = block_on(executor(), subscribe_trades(client_, stock_instrument("AAPL"), pacer_,
                                                         nullptr, std::move(limit_tx)));
  // The refusal is told while it lasts (the pause is long enough for the test to look), and
  // its end once trades flow again.
  ASSERT_TRUE(block_on(executor(), limit_told.changed()));
  EXPECT_EQ(limit_told.get(), "Max number of tick-by-tick requests has been reached.");
  EXPECT_EQ(take(trades_rx, 3).size(), 3u);
  // Read straight after the trades with no wait, so the feed must have withdrawn the notice by the
  // time the third trade is taken.
  EXPECT_EQ(limit_told.get(), std::nullopt);
  EXPECT_FALSE(take(depth_rx, 1).empty());
  EXPECT_TRUE(logged("WARN",
                     "Trade ticks for AAPL refused by the broker's limit; requesting them again "
                     "in 2 s"));
  EXPECT_TRUE(sim_->wait_for_stderr_count("recv REQ_TICK_BY_TICK_DATA", 2));
  // The refusal and the second request belong to one stream: the consumer keeps its receiver
  // throughout and no end is logged.
  EXPECT_EQ(testing::count_containing(log_.messages(), "Trade tick stream ended"), 0u);
}

TEST_F(TradeFeedTest, AQuickReconnectGetsTheTapeBackOnceTheBrokersSpacingIsOverWithoutARefusal) {
  start({"--rate", "400"});
  {
    auto receiver = trades();
    ASSERT_EQ(take(receiver, 1).size(), 1u);
  }
  client_.reset();
  // The old connection must be gone before the new one is made, so that the second request comes
  // from a true reconnect.
  ASSERT_TRUE(sim_->wait_for_stderr("conn 1 closed"));
  // The same gateway at once, as after a restart: it still counts the first request.
  auto connected = block_on(executor(), connect(executor(), sim_args(*sim_), ClientOptions{}));
  ASSERT_TRUE(connected) << connected.error().message;
  client_ = std::move(*connected);
  auto receiver = trades();
  // The wait has to outlive the client: client_ was destroyed and replaced, yet the second request
  // is still held back for the rest of the 15 s counted from the first.
  EXPECT_TRUE(logged_containing("INFO", "s: one tick-by-tick request per instrument per 15 s"));
  EXPECT_EQ(take(receiver, 3).size(), 3u);
  EXPECT_EQ(testing::count_containing(log_.messages(), "10190"), 0u);
  // One request from each connection. A third would mean that the feed had asked too early and had
  // to repeat itself.
  EXPECT_EQ(testing::count_containing(sim_->stderr_lines(), "recv REQ_TICK_BY_TICK_DATA"), 2u);
}

TEST_F(TradeFeedTest, RefusedForGoodEndsTheTapeOnly) {
  ClientOptions options;
  // Kept tiny so that a feed which wrongly treated 354 as a passing limit would ask again almost
  // at once and spoil the count below.
  options.limit_pause = std::chrono::milliseconds(1);
  start({"--rate", "400", "--reject-ticks", "354"}, options);
  auto depth_rx = depth();
  auto trades_rx = trades();
  // An empty result means that the queue ended without a single trade, which is how the consumer
  // learns of the refusal.
  EXPECT_TRUE(take(trades_rx, 1).empty());
  EXPECT_TRUE(logged("WARN", "Trade tick stream ended for AAPL"));
  // The simulator's log reaches the test through a pipe and can trail the client's own: wait for
  // the request's line before counting.
  EXPECT_TRUE(sim_->wait_for_stderr("recv REQ_TICK_BY_TICK_DATA"));
  EXPECT_EQ(testing::count_containing(sim_->stderr_lines(), "recv REQ_TICK_BY_TICK_DATA"), 1u);
  EXPECT_FALSE(take(depth_rx, 1).empty());
}

TEST_F(TradeFeedTest, DepthAndTradesShareOneConnection) {
  // A depth consumer that takes nothing must not hold up the tape.
  start({"--rate", "2000"});
  // Depth is subscribed first and left unread while twenty trades are taken, so its rows pile up
  // on the shared connection. The last check shows that depth still delivers afterwards.
  auto depth_rx = depth();
  auto trades_rx = trades();
  EXPECT_EQ(take(trades_rx, 20).size(), 20u);
  EXPECT_FALSE(take(depth_rx, 1).empty());
}

}  // namespace
}  // namespace quelmir::ibkr
