// A link that dies without TCP noticing, and one that is merely quiet: the client must tell
// them apart by asking the gateway, never by guessing from the silence alone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "feed_test_support.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono_literals;

// Short enough for a test, long enough that a busy machine answers a probe in time.
ClientOptions quick_watch() {
  ClientOptions options;
  options.link_watch = LinkWatch::Options{500ms, 5s};
  return options;
}

class LinkTest : public testing::FeedTest {};

TEST_F(LinkTest, AGatewayThatStopsAnsweringIsGivenUp) {
  testing::ScenarioFile scenario("after 5 depth silence\n");
  start({"--rate", "50", "--scenario", scenario.path()}, quick_watch());
  auto receiver = depth();
  const auto updates = take(receiver, 1000);
  EXPECT_GE(updates.size(), 5u);
  EXPECT_TRUE(sim_->wait_for_stderr("recv REQ_CURRENT_TIME"));
  EXPECT_TRUE(logged_containing("WARN", "the link is dead"));
  EXPECT_TRUE(logged("WARN", "Market depth stream ended for AAPL"));
}

TEST_F(LinkTest, AQuietHealthyGatewayKeepsTheFeed) {
  start({"--rate", "0", "--depth-messages", "2"}, quick_watch());
  auto receiver = depth();
  ASSERT_EQ(take(receiver, 2).size(), 2u);
  // Three probes answered: the link has been quiet for far longer than one probe's wait.
  ASSERT_TRUE(sim_->wait_for_stderr_count("recv REQ_CURRENT_TIME", 3));
  EXPECT_EQ(testing::count_containing(log_.messages("WARN"), "the link is dead"), 0u);
  EXPECT_EQ(testing::count_containing(log_.messages("WARN"), "Market depth stream ended"), 0u);
}

TEST_F(LinkTest, NoProbeWhileDataFlows) {
  ClientOptions options;
  options.link_watch = LinkWatch::Options{1s, 5s};
  start({"--rate", "200"}, options);
  auto receiver = depth();
  ASSERT_EQ(take(receiver, 600).size(), 600u);
  EXPECT_EQ(testing::count_containing(sim_->stderr_lines(), "recv REQ_CURRENT_TIME"), 0u);
}

}  // namespace
}  // namespace quelmir::ibkr
