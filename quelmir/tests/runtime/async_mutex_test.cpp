#include "quelmir/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <thread>
#include <vector>

#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::runtime {
namespace {

using testing::block_on;
using testing::run_until_idle;
using testing::yield;

TEST(AsyncMutexTest, RealThreadsNonAtomicCounterEndsExact) {
  constexpr int kTasks = 16;
  constexpr int kRounds = 500;
  Runtime runtime(4);
  AsyncMutex<long> counter(0);

  std::vector<TaskHandle<void>> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.push_back(
        spawn(runtime.executor(), [](AsyncMutex<long>& counter) -> asio::awaitable<void> {
          for (int i = 0; i < kRounds; ++i) {
            auto guard = co_await counter.lock();
            long seen = *guard;
            co_await yield();  // hold the lock across a suspension: others must queue, not enter
            *guard = seen + 1;
          }
        }(counter)));
  }
  block_on(runtime.executor(), [](std::vector<TaskHandle<void>>& tasks) -> asio::awaitable<void> {
    for (auto& task : tasks) EXPECT_TRUE((co_await task.join()).ok());
  }(tasks));

  EXPECT_EQ(*counter.try_lock().value(), kTasks * kRounds);
}

// On a single thread: the holder waits for a record while a task queues for the lock; the
// producer of that record still runs, which it could not if waiting held the thread.
TEST(AsyncMutexTest, WaitingForTheLockYieldsTheThread) {
  asio::io_context context;
  AsyncMutex<> lock;
  auto [tx, rx] = make_bounded_queue<int>(1);
  std::vector<std::string> events;

  spawn_detached(context.get_executor(),
                 [](AsyncMutex<>& lock, QueueReceiver<int> rx,
                    std::vector<std::string>& events) -> asio::awaitable<void> {
                   auto guard = co_await lock.lock();
                   events.push_back("holder locked");
                   co_await rx.receive();
                   events.push_back("holder released");
                 }(lock, std::move(rx), events));
  spawn_detached(context.get_executor(),
                 [](AsyncMutex<>& lock, std::vector<std::string>& events) -> asio::awaitable<void> {
                   auto guard = co_await lock.lock();
                   events.push_back("waiter locked");
                 }(lock, events));
  run_until_idle(context);
  EXPECT_EQ(events, (std::vector<std::string>{"holder locked"}));

  spawn_detached(
      context.get_executor(),
      [](QueueSender<int> tx, std::vector<std::string>& events) -> asio::awaitable<void> {
        events.push_back("producer ran");
        co_await tx.send(1);
      }(std::move(tx), events));
  run_until_idle(context);
  EXPECT_EQ(events, (std::vector<std::string>{"holder locked", "producer ran", "holder released",
                                              "waiter locked"}));
}

TEST(AsyncMutexTest, WaitersGetTheLockFirstComeFirstServed) {
  asio::io_context context;
  AsyncMutex<std::vector<int>> order;
  auto holder = order.try_lock();
  ASSERT_TRUE(holder.has_value());

  for (int i = 0; i < 5; ++i) {
    spawn_detached(context.get_executor(),
                   [](AsyncMutex<std::vector<int>>& order, int i) -> asio::awaitable<void> {
                     auto guard = co_await order.lock();
                     guard->push_back(i);
                   }(order, i));
    run_until_idle(context);  // queue them in a known order
  }
  EXPECT_TRUE((*holder)->empty());
  holder.reset();
  EXPECT_FALSE(order.try_lock().has_value()) << "released to the first waiter, not left free";
  run_until_idle(context);

  EXPECT_EQ(*order.try_lock().value(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AsyncMutexTest, CancelledWaiterLeavesTheQueueAndNeverGetsTheLock) {
  asio::io_context context;
  AsyncMutex<std::vector<std::string>> log;
  auto holder = log.try_lock();
  auto take = [](AsyncMutex<std::vector<std::string>>& log,
                 std::string name) -> asio::awaitable<void> {
    auto guard = co_await log.lock();
    guard->push_back(name);
  };
  auto cancelled = spawn(context.get_executor(), take(log, "cancelled"));
  auto patient = spawn(context.get_executor(), take(log, "patient"));
  run_until_idle(context);

  cancelled.cancel();
  run_until_idle(context);
  ASSERT_TRUE(cancelled.finished()) << "a cancelled waiter ends while the lock is still held";
  EXPECT_FALSE(patient.finished());

  holder.reset();
  run_until_idle(context);
  ASSERT_TRUE(patient.finished());
  EXPECT_EQ(*log.try_lock().value(), (std::vector<std::string>{"patient"}));
}

// Release and cancellation of the next waiter land at the same moment, from two threads.
// Whichever wins, the lock must come free again: never handed to a waiter that drops it.
TEST(AsyncMutexTest, RealThreadsHandOverRacingCancellationNeverLosesTheLock) {
  Runtime runtime(4);
  AsyncMutex<int> grants(0);
  int cancelled_after_grant = 0;
  for (int round = 0; round < 300; ++round) {
    auto holder = block_on(runtime.executor(), grants.lock());
    int before = *holder;
    std::atomic<bool> asking{false};
    auto waiter =
        spawn(runtime.executor(),
              [](AsyncMutex<int>& grants, std::atomic<bool>& asking) -> asio::awaitable<void> {
                asking = true;
                auto guard = co_await grants.lock();
                ++*guard;
                co_await yield();  // a cancellation that lost the race surfaces here
              }(grants, asking));
    while (!asking) std::this_thread::yield();
    std::atomic<bool> go{false};
    std::thread canceller([&] {
      while (!go) std::this_thread::yield();
      waiter.cancel();
    });
    go = true;
    { auto released = std::move(holder); }
    canceller.join();

    auto outcome = block_on(runtime.executor(), waiter.join());
    EXPECT_TRUE(outcome.ok() || outcome.cancelled());
    auto again = block_on(runtime.executor(), grants.lock());  // hangs if the lock was lost
    if (outcome.cancelled() && *again > before) ++cancelled_after_grant;
  }
  // Both orders are legal; the figure only shows how often the machine produced each.
  RecordProperty("cancelled_after_grant", cancelled_after_grant);
}

}  // namespace
}  // namespace quelmir::runtime
