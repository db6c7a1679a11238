// IB's own outages as the gateway reports them, and what the client makes of them: a feed that
// is stale while IB is out of reach, depth and trades asked for again when the gateway says
// their data was lost (and only then), depth asked for again after the gateway halts it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "feed_test_support.hpp"
#include "quelmir/runtime/watch.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono_literals;

class OutageTest : public testing::FeedTest {
 protected:
  // Waits (bounded) until the client's health reads `wanted`, looking every few milliseconds.
  static bool health_becomes(runtime::WatchReceiver<GatewayHealthView>& health,
                             const GatewayHealthView& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (health.get() != wanted) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // The request id of the simulator's second "recv REQ_MKT_DEPTH req_id=N" line; 0 if none.
  std::int32_t second_depth_request_id() {
    int seen = 0;
    for (const auto& line : sim_->stderr_lines()) {
      const auto at = line.find("recv REQ_MKT_DEPTH req_id=");
      if (at == std::string::npos || ++seen < 2) continue;
      return std::stoi(line.substr(at + std::string_view("recv REQ_MKT_DEPTH req_id=").size()));
    }
    return 0;
  }

  std::size_t requests(std::string_view name) {
    return testing::count_containing(sim_->stderr_lines(),
                                     std::string("recv ") + std::string(name));
  }
};

const GatewayHealthView kLive{};

// 1101: the gateway's data is gone with the outage. Depth and trades are asked for again under
// new ids, the book starts over, and the book built from the new rows is the gateway's.
TEST_F(OutageTest, DataLostAsksForEverythingAgainAndRebuildsTheBook) {
  testing::ScenarioFile scenario(
      "after 20 messages broker 1100\n"
      "after 21 messages broker 1101\n");
  start({"--rate", "0", "--depth-messages", "40", "--dump-book", "--scenario", scenario.path()});
  auto health = client_->health();
  auto receiver = depth();
  auto tape = trades();
  // The first request's rows, the reset that empties the book, then the new request's forty.
  std::vector<DepthUpdate> updates;
  while (updates.empty() || updates.back().operation != DepthOperation::Reset) {
    auto next = take(receiver, 1);
    ASSERT_EQ(next.size(), 1u) << "the stream ended before the reset";

    updates.push_back(std::move(next.front()));
  }
  const auto rebuilt = take(receiver, 40);
  ASSERT_EQ(rebuilt.size(), 40u);
  // Depth and trades ask again at the same moment: either may get the next request id.
  ASSERT_TRUE(sim_->wait_for_stderr_count("recv REQ_MKT_DEPTH", 2));
  const auto depth_id = second_depth_request_id();
  ASSERT_GT(depth_id, 1) << "a new request id";
  ASSERT_TRUE(sim_->wait_for_stderr(fmt::format("sent depth req_id={} count=40", depth_id)));
  updates.insert(updates.end(), rebuilt.begin(), rebuilt.end());
  const auto book = applied(updates);
  const auto expected = dumped_book(depth_id);
  EXPECT_EQ(book.bids, expected.bids);
  EXPECT_EQ(book.asks, expected.asks);
  EXPECT_FALSE(book.bids.empty());
  EXPECT_TRUE(sim_->wait_for_stderr_count("recv REQ_TICK_BY_TICK_DATA", 2));
  EXPECT_TRUE(health_becomes(health, kLive));
  EXPECT_TRUE(logged("WARN", "The gateway lost the market depth for AAPL; requesting it again"));
  EXPECT_TRUE(logged("WARN", "The gateway lost the trade ticks for AAPL; requesting them again"));
}

// 1100 then 1102: stale while IB is unreachable, live again after, and nothing asked again.
TEST_F(OutageTest, LinkRestoredWithDataKeptAsksForNothing) {
  testing::ScenarioFile scenario(
      "after 20 messages broker 1100\n"
      "after 21 messages broker 1102\n");
  start({"--rate", "100", "--scenario", scenario.path()});
  auto health = client_->health();
  auto receiver = depth();
  ASSERT_EQ(take(receiver, 10).size(), 10u);
  // The scenario plays 1102 at once after 1100: the health may already be back.
  EXPECT_TRUE(logged("WARN",
                     "Gateway error 1100: Connectivity between IB and Trader Workstation "
                     "has been lost."));
  ASSERT_EQ(take(receiver, 50).size(), 50u);
  EXPECT_TRUE(health_becomes(health, kLive));
  EXPECT_EQ(requests("REQ_MKT_DEPTH"), 1u);
}

// Each outage code's effect on the health the client publishes, through the real reader.
TEST_F(OutageTest, OutageCodesMakeTheFeedStaleUntilTheirEnd) {
  struct Step {
    const char* scenario;
    GatewayHealthView during;
  };
  const Step steps[] = {
      {"after 5 depth broker 1100\n", {HealthKind::stale, "IB servers unreachable (1100)"}},
      {"after 5 depth broker 2103\n", {HealthKind::stale, "market data farm broken (2103)"}},
      {"after 5 depth error 10197\n", {HealthKind::stale, "competing live session (10197)"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.scenario);
    client_.reset();
    if (sim_) finish_subscriptions(*sim_);
    testing::ScenarioFile scenario(step.scenario);
    start({"--rate", "0", "--depth-messages", "5", "--scenario", scenario.path()});
    auto health = client_->health();
    auto receiver = depth();
    ASSERT_EQ(take(receiver, 5).size(), 5u);
    EXPECT_TRUE(health_becomes(health, step.during));
  }
}

// 316: the gateway halted depth; after a short pause it is asked for again and the book
// starts over from the new rows.
TEST_F(OutageTest, HaltedDepthIsAskedForAgain) {
  testing::ScenarioFile scenario("after 10 depth error 316\n");
  start({"--rate", "0", "--depth-messages", "30", "--scenario", scenario.path()});
  auto receiver = depth();
  const auto updates = take(receiver, 11);
  ASSERT_EQ(updates.size(), 11u);
  EXPECT_EQ(updates[10].operation, DepthOperation::Reset);
  EXPECT_TRUE(sim_->wait_for_stderr_count("recv REQ_MKT_DEPTH", 2));
  ASSERT_FALSE(take(receiver, 1).empty()) << "rows of the new request";
  EXPECT_TRUE(
      logged("WARN", "Market depth for AAPL halted by the gateway; requesting it again in 2 s"));
}

}  // namespace
}  // namespace quelmir::ibkr
