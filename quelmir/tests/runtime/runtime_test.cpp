/*
 * Checks the worker pool: its default size, that tasks run on its threads and not on the caller's,
 * and that destroying it abandons waiting tasks. Tasks enter through executor(), and block_on lets
 * the test thread wait for them from outside the pool.
 */
#include "quelmir/runtime/runtime.hpp"

#include <gtest/gtest.h>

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

TEST(RuntimeTest, DestructionDoesNotWaitForWaitingTasks) {
  Runtime runtime(2);
  spawn_detached(runtime.executor(), [](asio::any_io_executor executor) -> asio::awaitable<void> {
    PeriodicTimer timer(executor, 24h);
    // Uses up the first tick, due at once, so that the next wait lasts 24 hours.
    timer.take_tick();
    co_await timer.tick();
  }(runtime.executor()));
  // Leaving the scope must return at once: the waiting task is abandoned, not awaited.
}

}  // namespace
}  // namespace quelmir::runtime
