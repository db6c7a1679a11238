// A consumer that stops taking rows holds the client's reader, and through its socket the
// gateway: nothing is dropped, and the client's memory does not grow with the flood.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>

#include "feed_test_support.hpp"

namespace quelmir::ibkr {
namespace {

using namespace std::chrono_literals;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

class BackPressureTest : public testing::FeedTest {};

TEST_F(BackPressureTest, AStalledConsumerHoldsTheFloodAndLosesNothing) {
  // About 13 MB on the wire: held in the client as records, 20 MB more resident; held back
  // at the socket, under one.
  constexpr std::size_t kRows = 300'000;
  start({"--rate", "0", "--depth-messages", std::to_string(kRows)});
  const auto before = resident_bytes();
  auto receiver = depth();
  // Nobody takes a row: the simulator cannot get its stream out.
  EXPECT_FALSE(sim_->wait_for_stderr("sent depth req_id=1", 3s));
  const auto grown = resident_bytes() - before;
  EXPECT_LT(grown, std::size_t{6} << 20) << grown / 1024 << " KiB";
  // Taken at last, every row arrives.
  EXPECT_EQ(take(receiver, kRows).size(), kRows);
  EXPECT_TRUE(sim_->wait_for_stderr("sent depth req_id=1 count=300000"));
}

}  // namespace
}  // namespace quelmir::ibkr
