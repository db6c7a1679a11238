// A link that flows must not be probed, over a real socket. A link that dies without TCP
// noticing, and one that is merely quiet, are told apart in memory, on a fake clock
// (quelmir-sim/tests/link_in_memory_test.cpp).
#include <gtest/gtest.h>

#include <chrono>

#include "feed_test_support.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono_literals;

class LinkTest : public testing::FeedTest {};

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
