/*
 * Checks how a spawned task reports its end: join gives an outcome that holds a value, an
 * exception or a cancellation, while a detached task that throws terminates the process. The
 * single-threaded tests first run the context until the task waits, then trigger its end and join
 * it.
 */
#include "quelmir/runtime/task.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <stdexcept>
#include <string>

#include "quelmir/runtime/async_mutex.hpp"
#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::runtime {
namespace {

using testing::block_on;
using testing::run_until_idle;

TEST(TaskTest, JoinGivesTheValue) {
  asio::io_context context;
  auto task =
      spawn(context.get_executor(), []() -> asio::awaitable<std::string> { co_return "done"; }());
  // Spawning only queues the task; nothing runs until the context is polled.
  EXPECT_FALSE(task.finished());
  run_until_idle(context);
  ASSERT_TRUE(task.finished());
  auto outcome = run_until_idle(context, task.join());
  ASSERT_TRUE(outcome.has_value()) << "joining a finished task returns at once";
  EXPECT_TRUE(outcome->ok());
  EXPECT_FALSE(outcome->cancelled());
  EXPECT_EQ(outcome->value(), "done");
}

TEST(TaskTest, JoinWaitsForTheTaskAndReportsItsException) {
  asio::io_context context;
  auto [tx, rx] = make_bounded_queue<int>(1);
  auto task = spawn(context.get_executor(), [](QueueReceiver<int> rx) -> asio::awaitable<int> {
    co_await rx.receive();
    throw std::runtime_error("broken");
  }(std::move(rx)));
  // This join stays suspended in the context after the helper returns nullopt. It completes later
  // along with the task, so the join below is a second one on the same task.
  auto joined = run_until_idle(context, task.join());
  EXPECT_FALSE(joined.has_value());

  { auto gone = std::move(tx); }
  run_until_idle(context);
  ASSERT_TRUE(task.finished());
  auto outcome = run_until_idle(context, task.join());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->ok());
  EXPECT_FALSE(outcome->cancelled());
  EXPECT_THROW(outcome->value(), std::runtime_error);
}

TEST(TaskTest, CancelEndsATaskBlockedOnALockAndJoinReportsIt) {
  asio::io_context context;
  AsyncMutex<> lock;
  // Held to the end of the test, so the task can finish only by being cancelled.
  auto holder = lock.try_lock();
  auto task = spawn(context.get_executor(), [](AsyncMutex<>& lock) -> asio::awaitable<void> {
    auto guard = co_await lock.lock();
  }(lock));
  run_until_idle(context);
  EXPECT_FALSE(task.finished());

  task.cancel();
  auto outcome = run_until_idle(context, task.join());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->cancelled());
  // A cancelled outcome carries an exception as well, so a non-null exception() alone does not
  // tell failure from cancellation.
  EXPECT_NE(outcome->exception(), nullptr);
  task.cancel();  // no effect on a finished task
  run_until_idle(context);
}

TEST(TaskTest, DroppingTheHandleDetachesWithoutCancelling) {
  asio::io_context context;
  auto [tx, rx] = make_bounded_queue<int>(1);
  auto [result_tx, result_rx] = make_bounded_queue<int>(1);
  {
    // The handle goes out of scope before the context has run at all, so the task starts with no
    // handle left.
    auto dropped = spawn(context.get_executor(),
                         [](QueueReceiver<int> rx, QueueSender<int> out) -> asio::awaitable<void> {
                           auto record = co_await rx.receive();
                           co_await out.send(*record * 2);
                         }(std::move(rx), std::move(result_tx)));
  }
  run_until_idle(context);
  run_until_idle(context, [](QueueSender<int> tx) -> asio::awaitable<bool> {
    co_return co_await tx.send(21);
  }(std::move(tx)));
  // 21 * 2 arrives only if the task survived the loss of its handle.
  EXPECT_EQ(result_rx.try_receive().item, 42);
}

TEST(TaskTest, RealThreadsCancelAndJoinFromAnotherTask) {
  Runtime runtime(4);
  for (int round = 0; round < 200; ++round) {
    auto [tx, rx] = make_bounded_queue<int>(1);
    // Nothing is sent and tx lives for the whole round, so the receive cannot end by itself and
    // cancellation is the only possible outcome.
    auto worker = spawn(runtime.executor(), [](QueueReceiver<int> rx) -> asio::awaitable<int> {
      int sum = 0;
      while (auto record = co_await rx.receive()) sum += *record;
      co_return sum;
    }(std::move(rx)));
    auto outcome = block_on(runtime.executor(),
                            [](TaskHandle<int>& worker) -> asio::awaitable<TaskOutcome<int>> {
                              // The worker may not have reached its receive yet; a cancel that
                              // comes this early must still take effect.
                              worker.cancel();
                              co_return co_await worker.join();
                            }(worker));
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_TRUE(worker.finished());
  }
}

TEST(TaskDeathTest, AnExceptionEscapingADetachedTaskTerminatesLoudly) {
  // This style starts the test binary afresh for the child process instead of continuing in a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        asio::io_context context;
        spawn_detached(context.get_executor(), []() -> asio::awaitable<void> {
          throw std::runtime_error("unexpected failure");
          // Never reached, but it makes the lambda a coroutine. Without it the throw would happen
          // in the call itself, before spawn_detached gets a task.
          co_return;
        }());
        context.run();
      },
      "a detached task ended with an exception: unexpected failure");
}

}  // namespace
}  // namespace quelmir::runtime
