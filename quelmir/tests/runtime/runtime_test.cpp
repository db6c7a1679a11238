#include "quelmir/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "quelmir/runtime/periodic_timer.hpp"
#include "quelmir/runtime/task.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::runtime {
namespace {

using namespace std::chrono_literals;
using testing::block_on;

TEST(RuntimeTest, DefaultsToAtLeastTwoWorkers) {
  EXPECT_GE(Runtime::default_thread_count(), 2u);
  Runtime runtime;
  EXPECT_EQ(runtime.thread_count(), Runtime::default_thread_count());
}

TEST(RuntimeTest, RealThreadsTasksRunOnTheWorkersNotTheCaller) {
  Runtime runtime(3);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::vector<TaskHandle<void>> tasks;
  for (int i = 0; i < 64; ++i) {
    tasks.push_back(
        spawn(runtime.executor(),
              [](std::mutex& mutex, std::set<std::thread::id>& seen) -> asio::awaitable<void> {
                for (int step = 0; step < 10; ++step) {
                  {
                    // Released before the yield: the task may resume on another worker, and a
                    // std::mutex must be unlocked by the thread that locked it.
                    std::lock_guard lock(mutex);
                    seen.insert(std::this_thread::get_id());
                  }
                  co_await testing::yield();
                }
              }(mutex, seen)));
  }
  for (auto& task : tasks) EXPECT_TRUE(block_on(runtime.executor(), task.join()).ok());
  std::lock_guard lock(mutex);
  EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
  // Only an upper bound, since nothing guarantees that every worker gets a task.
  EXPECT_LE(seen.size(), 3u);
}

TEST(RuntimeTest, DestructionEndsWaitingTasksWithoutWaitingForThem) {
  std::atomic<bool> parking = false;
  std::atomic<bool> ended = false;
  {
    Runtime runtime(2);
    spawn_detached(runtime.executor(),
                   [](asio::any_io_executor executor, std::atomic<bool>& parking,
                      std::atomic<bool>& ended) -> asio::awaitable<void> {
                     struct SetOnExit {
                       std::atomic<bool>& flag;
                       ~SetOnExit() { flag = true; }
                     } on_exit{ended};
                     PeriodicTimer timer(executor, 24h);
                     timer.take_tick();
                     parking = true;
                     co_await timer.tick();
                   }(runtime.executor(), parking, ended));
    // The worker that runs the task parks it before it can see the runtime stop.
    while (!parking) std::this_thread::yield();
    // Leaving the scope must return at once: the waiting task is not awaited...
  }
  // ...but ended with the runtime, not kept alive by the timer that its own frame holds.
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace quelmir::runtime
