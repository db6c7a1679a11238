// A gateway that breaks the protocol mid-stream: the connection ends with a text that says
// what was wrong, every open request ends with it, and nothing crashes or hangs.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Breakages, HostileGatewayTest,
    ::testing::Values(
        Breakage{"malformed",
                 "malformed message from the gateway: malformed field 'price' in MARKET_DEPTH_L2"},
        Breakage{"oversized", "broken frame from the gateway: bad frame length 16777216"},
        Breakage{"stall", "the gateway stopped in the middle of a message"}),
    [](const ::testing::TestParamInfo<Breakage>& info) { return std::string(info.param.action); });

}  // namespace
}  // namespace quelmir::ibkr
