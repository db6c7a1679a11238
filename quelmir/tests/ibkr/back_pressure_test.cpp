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

// Resident memory says little under a sanitizer, which shadows every page in use and keeps freed
// memory back; the plain and Clang builds hold the bound, and every build checks that nothing is
// lost.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryIsTheClients = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentMemoryIsTheClients = false;
#else
constexpr bool kResidentMemoryIsTheClients = true;
#endif
#else
constexpr bool kResidentMemoryIsTheClients = true;
#endif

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
  if (kResidentMemoryIsTheClients) {
    EXPECT_LT(grown, std::size_t{6} << 20) << grown / 1024 << " KiB";
  }
  // Taken at last, every row arrives.
  EXPECT_EQ(take(receiver, kRows).size(), kRows);
  EXPECT_TRUE(sim_->wait_for_stderr("sent depth req_id=1 count=300000"));
}

}  // namespace
}  // namespace quelmir::ibkr
