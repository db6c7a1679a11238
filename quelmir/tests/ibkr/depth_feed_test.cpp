#include "quelmir/ibkr/depth_feed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "feed_test_support.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/stream_end.hpp"

namespace quelmir::ibkr {
namespace {

using testing::ScenarioFile;

class DepthFeedTest : public testing::FeedTest {};

TEST_F(DepthFeedTest, BookMatchesTheGatewaysRows) {
  start({"--rate", "0", "--depth-messages", "400", "--dump-book"});
  auto receiver = depth(10);
  const auto updates = take(receiver, 400);
  ASSERT_EQ(updates.size(), 400u);

  expect_book_matches_dump(updates);

  EXPECT_TRUE(sim_->wait_for_stderr("recv REQ_MKT_DEPTH req_id=1 symbol=AAPL rows=10 smart=1"));
  EXPECT_TRUE(logged("INFO", "Subscribing to market depth for AAPL (10 rows, smart_depth=true)"));
  EXPECT_TRUE(logged("INFO", "Market depth subscription active for AAPL"));
}

// New best prices inserted at the top push the other rows down; a delete in the middle pulls
// the rows below it up. Through the wire, the book ends as the broker's.
TEST_F(DepthFeedTest, InsertsAndDeletesShiftTheRowsAsTheBrokerNumbersThem) {
  ScenarioFile script(
      "bid 0 insert 10.05 100 NSDQ\nbid 1 insert 10.04 200 ARCA\nbid 2 insert 10.03 300 EDGX\n"
      "ask 0 insert 10.10 100 NSDQ\nask 1 insert 10.11 200 ARCA\nask 2 insert 10.12 300 EDGX\n"
      "bid 0 insert 10.06 400 IEX\nask 0 insert 10.09 500 IEX\n"
      "bid 2 delete\nbid 2 update 10.03 333 EDGX\n");
  start({"--depth-script", script.path()});
  auto receiver = depth(10);
  const auto book = applied(take(receiver, 10));

  const auto prices_and_sizes = [](const Orderstack::Rows& rows) {
    std::vector<std::pair<double, std::int64_t>> out;
    for (const auto& row : rows) out.emplace_back(row.price, row.size);
    return out;
  };
  using Rows = std::vector<std::pair<double, std::int64_t>>;
  EXPECT_EQ(prices_and_sizes(book.bids), (Rows{{10.06, 400}, {10.05, 100}, {10.03, 333}}));
  EXPECT_EQ(prices_and_sizes(book.asks),
            (Rows{{10.09, 500}, {10.10, 100}, {10.11, 200}, {10.12, 300}}));
  EXPECT_EQ(book.anomalies, RowAnomalies{});
}

// The WARN lines but the simulator's depth notice.
std::vector<std::string> warnings_but_notices(const log::LogCapture& log) {
  auto lines = log.messages("WARN");
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("Depth notice"); });
  return lines;
}

// Rows the broker cannot have meant (an operation, a side it does not define, a negative size)
// stay out of the book, and the rows around them land where the broker's own list has them.
struct UnmeantRow {
  const char* row;
  const char* fault;
};

class UnmeantRowTest : public testing::FeedTest,
                       public ::testing::WithParamInterface<UnmeantRow> {};

TEST_P(UnmeantRowTest, IsSkippedAndTheBookIsTheBrokersRows) {
  ScenarioFile script(std::string("bid 0 insert 10.05 100 NSDQ\nbid 1 insert 10.03 300 EDGX\n"
                                  "ask 0 insert 10.10 100 NSDQ\n") +
                      GetParam().row +
                      "\nask 1 insert 10.11 200 ARCA\nbid 1 insert 10.04 200 ARCA\n");
  start({"--depth-script", script.path(), "--dump-book"});
  std::optional receiver(depth(10));
  const auto updates = take(*receiver, 5);
  receiver.reset();
  EXPECT_TRUE(logged("WARN", "Market depth stream ended for AAPL"));
  expect_book_matches_dump(updates);
  EXPECT_EQ(warnings_but_notices(log_),
            (std::vector<std::string>{
                std::string("Skipped 1 depth row(s) for AAPL that the broker cannot have meant "
                            "(the last: ") +
                    GetParam().fault + ")",
                "Market depth stream ended for AAPL",
            }));
}

INSTANTIATE_TEST_SUITE_P(Faults, UnmeantRowTest,
                         ::testing::Values(UnmeantRow{"wire 1 0 7 10.07 900 IEX", "operation 7"},
                                           UnmeantRow{"wire 1 0 -1 10.07 900 IEX", "operation -1"},
                                           UnmeantRow{"wire 9 0 0 10.02 100 IEX", "side 9"},
                                           UnmeantRow{"wire 2 0 0 10.02 100 IEX", "side 2"},
                                           UnmeantRow{"wire 1 0 0 10.06 -500 IEX", "size -500"}),
                         [](const auto& info) {
                           std::string name = info.param.fault;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A gateway that keeps sending such rows gets one line at once and then one every 10 s that
// counts them; what is still uncounted when the stream ends gets a last line.
TEST_F(DepthFeedTest, SkippedRowsAreCountedInPacedLines) {
  ScenarioFile script(
      "bid 0 insert 10.05 100 NSDQ\nwire 1 0 7 10.07 900 IEX\nwire 9 0 0 10.02 100 IEX\n"
      "ask 0 insert 10.10 100 NSDQ\nwire 1 0 0 10.06 -500 IEX\n");
  start({"--depth-script", script.path(), "--dump-book"});
  std::optional receiver(depth(10));
  const auto updates = take(*receiver, 2);
  ASSERT_TRUE(logged_containing("WARN", "Skipped 1 depth row(s)"));
  receiver.reset();
  EXPECT_TRUE(logged("WARN", "Market depth stream ended for AAPL"));
  expect_book_matches_dump(updates);
  EXPECT_EQ(warnings_but_notices(log_),
            (std::vector<std::string>{
                "Skipped 1 depth row(s) for AAPL that the broker cannot have meant (the last: "
                "operation 7)",
                "Skipped 2 depth row(s) for AAPL that the broker cannot have meant (the last: "
                "size -500)",
                "Market depth stream ended for AAPL",
            }));
}

TEST_F(DepthFeedTest, PausedConsumerLosesNothing) {
  // Far more rows than the queue holds arrive while nobody takes any: the task waits at the
  // 1001st, the client buffers the rest, and every record comes out in order later.
  start({"--rate", "0", "--depth-messages", "2500", "--dump-book"});
  auto receiver = depth(10);
  ASSERT_TRUE(sim_->wait_for_stderr("sent depth req_id=1 count=2500"));
  ASSERT_TRUE(logged("INFO", "Market depth subscription active for AAPL"));

  const auto updates = take(receiver, 2500);
  ASSERT_EQ(updates.size(), 2500u);
  expect_book_matches_dump(updates);
}

TEST_F(DepthFeedTest, NoticesAndAdvisoriesAreLoggedAndSkipped) {
  ScenarioFile scenario(
      "after 5 depth notice 2152 Exchanges - Depth: IEX; Top: BYX\n"
      "after 10 depth error 10090 Part of requested market data is not subscribed.\n");
  start({"--rate", "0", "--depth-messages", "30", "--dump-book", "--scenario", scenario.path()});
  auto receiver = depth();
  const auto updates = take(receiver, 30);
  ASSERT_EQ(updates.size(), 30u);
  EXPECT_TRUE(std::none_of(updates.begin(), updates.end(), [](const DepthUpdate& u) {
    return u.operation == DepthOperation::Reset;
  }));
  expect_book_matches_dump(updates);

  const auto warnings = log_.messages("WARN");
  // The venues' list is the client's to log, once per change, not a warning per request.
  EXPECT_EQ(testing::count_containing(warnings, "Exchanges"), 0u);
  EXPECT_EQ(testing::count_containing(
                log_.messages("INFO"),
                "Market data venues: depth IEX; top only BYX; needing permissions none"),
            1u);
  EXPECT_EQ(
      testing::count_containing(
          warnings,
          "Depth error for AAPL: error 10090: Part of requested market data is not subscribed."),
      1u);
  EXPECT_EQ(testing::count_containing(warnings, "Market depth stream ended"), 0u);
}

TEST_F(DepthFeedTest, RequestEndingErrorEndsTheQueue) {
  ScenarioFile scenario("after 5 depth error 322 Error processing request.\n");
  start({"--rate", "0", "--depth-messages", "40", "--scenario", scenario.path()});
  auto end_note = std::make_shared<StreamEndNote>();
  auto receiver = testing::block_on(
      executor(), subscribe_depth(client_, stock_instrument("AAPL"), 10, end_note));
  const auto updates = take(receiver, 40);
  EXPECT_EQ(updates.size(), 5u);  // then the end; the rows the gateway sent later are skipped
  EXPECT_TRUE(logged("WARN", "Depth error for AAPL: error 322: Error processing request."));
  EXPECT_TRUE(logged("WARN", "Market depth stream ended for AAPL"));
  // The broker's number travels as a code of its own category, the gateway's text beside it.
  EXPECT_EQ(end_note->why(), (BrokerError{broker_error_code(322), "Error processing request."}));
}

// An instrument whose depth comes from its exchange (a future's) is asked for without SMART,
// by its own contract, and logged by its own name.
TEST_F(DepthFeedTest, AnExchangesDepthIsAskedForWithoutSmart) {
  start({"--rate", "0", "--depth-messages", "20"});
  Instrument at_exchange = stock_instrument("AAPL");
  at_exchange.name = "AAPL at NSDQ";
  at_exchange.contract.exchange = "NSDQ";
  at_exchange.smart_depth = false;
  {
    auto receiver =
        testing::block_on(executor(), subscribe_depth(client_, std::move(at_exchange), 10));
    EXPECT_EQ(take(receiver, 20).size(), 20u);
  }
  EXPECT_TRUE(sim_->wait_for_stderr("recv REQ_MKT_DEPTH req_id=1 symbol=AAPL rows=10 smart=0"));
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DEPTH req_id=1"));
  EXPECT_TRUE(
      logged("INFO", "Subscribing to market depth for AAPL at NSDQ (10 rows, smart_depth=false)"));
  EXPECT_TRUE(logged("INFO", "Market depth subscription active for AAPL at NSDQ"));
}

TEST_F(DepthFeedTest, ResetEmptiesTheBookBeforeTheNewRows) {
  ScenarioFile scenario(
      "after 20 depth error 317 Market depth data has been RESET. Please empty deep book "
      "contents before applying any new entries.\n");
  start({"--rate", "0", "--depth-messages", "60", "--dump-book", "--scenario", scenario.path()});
  auto receiver = depth();
  const auto updates = take(receiver, 61);
  ASSERT_EQ(updates.size(), 61u);
  ASSERT_EQ(
      std::count_if(updates.begin(), updates.end(),
                    [](const DepthUpdate& u) { return u.operation == DepthOperation::Reset; }),
      1);
  EXPECT_EQ(updates[20].operation, DepthOperation::Reset);

  EXPECT_EQ(applied(updates).update_count, 61u);
  expect_book_matches_dump(updates);
  // Without the reset, rows from before it would stay in the book.
  auto kept = updates;
  std::erase_if(kept, [](const DepthUpdate& u) { return u.operation == DepthOperation::Reset; });
  const auto stale = applied(kept);
  EXPECT_NE(std::pair(stale.bids, stale.asks), std::pair(dumped_book().bids, dumped_book().asks));
  EXPECT_TRUE(logged("WARN",
                     "Depth error for AAPL: error 317: Market depth data has been RESET. Please "
                     "empty deep book contents before applying any new entries."));
}

// A client that lets go while the gateway floods it closes without resetting the connection: a
// reset would fail the gateway's next write, and a gateway that drops the connection then never
// reads the cancel already on its way. Each round is a connection of its own.
TEST_F(DepthFeedTest, AFloodingGatewayReadsTheCancelOfAClosingClient) {
  start({"--rate", "0"});
  for (int round = 1; round <= 5; ++round) {
    {
      auto depth_rows = depth(10);
      ASSERT_EQ(take(depth_rows, 200).size(), 200u);
    }
    client_.reset();
    const auto connection = "conn " + std::to_string(round) + " closed";
    ASSERT_TRUE(sim_->wait_for_stderr(connection)) << connection;
    EXPECT_EQ(testing::count_containing(sim_->stderr_lines(), "recv CANCEL_MKT_DEPTH"),
              static_cast<std::size_t>(round))
        << "round " << round;
    if (round < 5) {
      auto connected = testing::block_on(
          executor(), connect(executor(), testing::sim_args(*sim_), ClientOptions{}));
      ASSERT_TRUE(connected) << connected.error().message;
      client_ = std::move(*connected);
    }
  }
}

// A new row count asks again on the same connection: the old request is cancelled before the
// new one is sent, and a reset ahead of the new rows empties the book they build.
TEST_F(DepthFeedTest, NewRowCountAsksAgainAfterTheCancel) {
  start({"--rate", "0", "--depth-messages", "20", "--dump-book"});
  auto rows = runtime::make_watch(10);
  auto receiver = testing::block_on(
      executor(), subscribe_depth(client_, stock_instrument("AAPL"), rows.receiver));
  ASSERT_EQ(take(receiver, 20).size(), 20u);

  rows.sender.send(30);
  auto updates = take(receiver, 21);
  ASSERT_EQ(updates.size(), 21u);
  EXPECT_EQ(updates.front().operation, DepthOperation::Reset);
  ASSERT_TRUE(sim_->wait_for_stderr("recv REQ_MKT_DEPTH req_id=2 symbol=AAPL rows=30 smart=1"));
  const auto lines = sim_->stderr_lines();
  const auto at = [&](std::string_view text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.find(text) == 0; });
  };
  ASSERT_NE(at("recv CANCEL_MKT_DEPTH req_id=1"), lines.end());
  EXPECT_LT(at("recv CANCEL_MKT_DEPTH req_id=1"), at("recv REQ_MKT_DEPTH req_id=2"));
  EXPECT_EQ(testing::count_containing(lines, "recv HELLO"), 1u);
  EXPECT_EQ(testing::count_containing(log_.messages(), "Subscribing to market depth"), 1u);
  const auto book = applied(updates);
  const auto second = dumped_book(2);
  EXPECT_EQ(book.bids, second.bids);
  EXPECT_EQ(book.asks, second.asks);
}

TEST_F(DepthFeedTest, ConsumerGoneCancelsAtTheGateway) {
  start({"--rate", "200"});
  {
    auto receiver = depth();
    ASSERT_EQ(take(receiver, 3).size(), 3u);
  }
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DEPTH req_id=1"));
  EXPECT_TRUE(logged("WARN", "Market depth stream ended for AAPL"));
  // The DEBUG line stays below the INFO threshold.
  EXPECT_EQ(testing::count_containing(log_.messages(), "Depth receiver dropped"), 0u);

  // With the task gone and the handle released, nothing holds the connection open.
  client_.reset();
  EXPECT_TRUE(sim_->wait_for_stderr("conn 1 closed"));
}

// After the last row the gateway may stay silent for minutes: the cancel must not wait for a
// row that gives the task a turn, or the request keeps one of the account's few depth slots
// and the client id stays taken.
TEST_F(DepthFeedTest, ConsumerGoneOnAQuietStreamCancelsAtOnce) {
  start({"--rate", "0", "--depth-messages", "3"});
  {
    auto receiver = depth();
    ASSERT_EQ(take(receiver, 3).size(), 3u);
    ASSERT_TRUE(sim_->wait_for_stderr("sent depth req_id=1 count=3"));
  }
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DEPTH req_id=1"));
  client_.reset();
  EXPECT_TRUE(sim_->wait_for_stderr("conn 1 closed"));
}

TEST_F(DepthFeedTest, DroppedConnectionEndsTheQueue) {
  ScenarioFile scenario("after 50 messages drop\n");
  start({"--rate", "0", "--scenario", scenario.path()});
  auto receiver = depth();
  const auto updates = take(receiver, 1000);
  EXPECT_LT(updates.size(), 50u);
  EXPECT_TRUE(logged("WARN", "Depth error for AAPL: the gateway closed the connection"));
  EXPECT_TRUE(logged("WARN", "Market depth stream ended for AAPL"));
}

TEST_F(DepthFeedTest, RequestOnAClosedConnectionFailsAtOnce) {
  start({});
  sim_->stop();
  ASSERT_TRUE(logged_containing("WARN", "the gateway closed the connection"));
  auto receiver = depth();
  EXPECT_EQ(testing::receive(executor(), receiver), std::nullopt);
  EXPECT_TRUE(
      logged_containing("ERROR", "Failed to subscribe to market depth for AAPL: not connected"));
  EXPECT_EQ(testing::count_containing(log_.messages(), "Market depth stream ended"), 0u);
}

}  // namespace
}  // namespace quelmir::ibkr
