// A gateway that breaks the protocol mid-stream: the connection ends with a text that says
// what was wrong, every open request ends with it, and nothing crashes or hangs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "feed_test_support.hpp"
#include "quelmir/ibkr/company_info.hpp"
#include "quelmir/ibkr/trade_feed.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono_literals;
using testing::ScenarioFile;

struct Breakage {
  const char* action;
  const char* cause;
};

class HostileGatewayTest : public testing::FeedTest,
                           public ::testing::WithParamInterface<Breakage> {};

TEST_P(HostileGatewayTest, EveryRequestEndsWithTheCause) {
  const auto& breakage = GetParam();
  ScenarioFile scenario(std::string("after 40 messages ") + breakage.action + "\n");
  start({"--rate", "400", "--scenario", scenario.path()}, ClientOptions{.stall_timeout = 300ms});
  auto depth_rx = depth();
  auto trades_rx = trades();

  take(depth_rx, 1'000'000);  // returns at the end of the queue
  take(trades_rx, 1'000'000);
  EXPECT_TRUE(logged_containing("WARN", std::string("Depth error for AAPL: ") + breakage.cause));
  EXPECT_TRUE(
      logged_containing("WARN", std::string("Trade tick error for AAPL: ") + breakage.cause));
  EXPECT_TRUE(logged("WARN", "Market depth stream ended for AAPL"));
  EXPECT_TRUE(logged("WARN", "Trade tick stream ended for AAPL"));
  EXPECT_EQ(testing::block_on(executor(), fetch_company_info(client_, "AAPL")), std::nullopt);
}

// One message that does not decode is not a broken stream: it is skipped, the connection and
// the trades go on, and since the book's rows can no longer be trusted, depth starts over.
class UnreadableRowTest : public testing::FeedTest {};

TEST_F(UnreadableRowTest, IsSkippedAndDepthAskedForAgain) {
  ScenarioFile scenario("after 40 messages malformed\n");
  start({"--rate", "400", "--scenario", scenario.path()});
  auto depth_rx = depth();
  auto trades_rx = trades();
  EXPECT_TRUE(logged_containing(
      "WARN",
      "Skipped a message from the gateway (message id 13): malformed field 'price' in "
      "MARKET_DEPTH_L2"));
  EXPECT_TRUE(
      logged("WARN", "A market depth row for AAPL could not be read; requesting depth again"));
  EXPECT_TRUE(sim_->wait_for_stderr_count("recv REQ_MKT_DEPTH", 2));
  EXPECT_TRUE(sim_->wait_for_stderr("recv CANCEL_MKT_DEPTH req_id=1"));
  // Both streams still flow on the same connection.
  std::vector<DepthUpdate> updates = take(depth_rx, 200);
  EXPECT_EQ(updates.size(), 200u);
  EXPECT_TRUE(std::any_of(updates.begin(), updates.end(), [](const DepthUpdate& u) {
    return u.operation == DepthOperation::Reset;
  }));
  EXPECT_EQ(take(trades_rx, 3).size(), 3u);
  EXPECT_EQ(testing::count_containing(log_.messages("WARN"), "Connection to"), 0u);
}

// A gateway whose every row is unreadable is not asked for depth again as fast as it answers
// (the broker allows 50 messages a second): once at once, then at most every few seconds, with
// one line for the lot.
TEST_F(UnreadableRowTest, EveryRowUnreadableAsksAgainAtMostEveryFewSeconds) {
  std::string lines;
  for (int n = 40; n < 40 + 400 * 30; ++n) lines += fmt::format("after {} messages malformed\n", n);
  ScenarioFile scenario(lines);
  start({"--rate", "400", "--scenario", scenario.path()});
  auto depth_rx = depth();
  ASSERT_TRUE(sim_->wait_for_stderr_count("recv REQ_MKT_DEPTH", 2));
  const auto second = std::chrono::steady_clock::now();
  ASSERT_TRUE(sim_->wait_for_stderr_count("recv REQ_MKT_DEPTH", 3, 30s));
  EXPECT_GE(std::chrono::steady_clock::now() - second, 4500ms);
  EXPECT_EQ(testing::count_containing(log_.messages("WARN"),
                                      "A market depth row for AAPL could not be read"),
            1u);
  EXPECT_EQ(testing::count_containing(log_.messages("WARN"), "Connection to"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Breakages, HostileGatewayTest,
    ::testing::Values(Breakage{"oversized",
                               "broken frame from the gateway: bad frame length 16777216"},
                      Breakage{"stall", "the gateway stopped in the middle of a message"}),
    [](const ::testing::TestParamInfo<Breakage>& info) { return std::string(info.param.action); });

}  // namespace
}  // namespace quelmir::ibkr
