// Tests where real threads are the point: concurrent logging and cross-thread waiting.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "quelmir/log/capture.hpp"
#include "quelmir/log/logging.hpp"
#include "run_probe.hpp"

namespace quelmir::log {
namespace {

// The interleaving test expects 4 * 250 = 1000 lines from the probe's "threads" run too, so both
// counts must match what that run logs.
constexpr int kThreads = 4;
constexpr int kPerThread = 250;

TEST(LogThreads, RecordsFromManyThreadsAllArriveInEachThreadsOrder) {
  const LogCapture capture;
  {
    // A jthread joins in its destructor, so leaving the inner scope waits for all workers before
    // the entries are read.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([t] {
        // Each thread asks for its target afresh, so loggers are also created concurrently.
        for (int i = 0; i < kPerThread; ++i) target("worker" + std::to_string(t)).info("{}", i);
      });
    }
  }
  // Order between threads is up to the scheduler; grouping by target drops it and keeps the order
  // within each thread.
  std::map<std::string, std::vector<std::string>> by_target;
  for (const auto& entry : capture.entries()) by_target[entry.target].push_back(entry.message);
  ASSERT_EQ(by_target.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [name, messages] : by_target) {
    SCOPED_TRACE(name);
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(messages[i], std::to_string(i));
  }
}

TEST(LogThreads, WaitForWakesWhenAnotherThreadLogs) {
  const LogCapture capture;
  // The worker may log before or after wait_for begins, so the predicate must hold in both cases.
  std::jthread worker([] { ibkr().info("from the worker"); });
  EXPECT_TRUE(capture.wait_for([](const std::vector<LogEntry>& entries) {
    return entries.size() == 1 && entries[0].message == "from the worker";
  }));
}

TEST(LogThreads, StandardOutputLinesNeverInterleave) {
  const auto lines = testing::run_probe("NO_COLOR=1", "threads");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  const std::string filler(200, 'x');
  std::map<std::string, int> next_of_target;
  for (const auto& line : lines) {
    const auto colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string prefix = line.substr(0, colon);
    ASSERT_TRUE(prefix.starts_with("<ts>  INFO worker")) << line;
    EXPECT_EQ(line.substr(colon + 2),
              "line " + std::to_string(next_of_target[prefix]++) + " " + filler);
  }
}

}  // namespace
}  // namespace quelmir::log
