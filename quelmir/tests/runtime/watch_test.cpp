/*
 * Exercises a watch channel, where one sender publishes a latest value and each receiver keeps its
 * own record of what it has read. Most cases drive coroutines by hand on an io_context, so a send
 * and the wake-up it causes are separate steps with checks in between. The last case repeats the
 * wake-up on a multi-threaded runtime, where sends and reads may interleave.
 */
#include "quelmir/runtime/watch.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <optional>
#include <vector>

#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::runtime {
namespace {

using testing::block_on;
using testing::run_until_idle;

TEST(WatchTest, ReceiversSeeOnlyWhatTheyHaveNotReadYet) {
  auto [tx, rx] = make_watch(0);
  EXPECT_FALSE(rx.has_changed()) << "the initial value counts as seen";
  EXPECT_EQ(rx.get(), 0);

  tx.send(5);
  auto copy = rx;  // same seen version as rx
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(rx.get(), 5);
  EXPECT_FALSE(rx.has_changed());
  EXPECT_TRUE(copy.has_changed()) << "each copy tracks its own reads";

  auto late = tx.subscribe();
  EXPECT_FALSE(late.has_changed());
  EXPECT_EQ(late.get(), 5);

  // The value stays 5, which rx has already read, so a change is judged by the send and not by
  // comparing values.
  tx.send(5);
  EXPECT_TRUE(rx.has_changed()) << "sending the same value again is still a change";
}

TEST(WatchTest, ChangedWakesEveryWaitingReceiverWithTheLatestValue) {
  asio::io_context context;
  auto [tx, rx] = make_watch(false);
  // An empty slot means the task has not resumed yet, which a plain bool could not tell apart from
  // having read false.
  std::vector<std::optional<bool>> seen(3);
  for (auto& slot : seen) {
    // The receiver and slot are passed as parameters because the coroutine frame keeps those,
    // while captures would die with the temporary lambda.
    spawn_detached(context.get_executor(),
                   [](WatchReceiver<bool> rx, std::optional<bool>& slot) -> asio::awaitable<void> {
                     EXPECT_TRUE(co_await rx.changed());
                     slot = rx.get();
                   }(rx, slot));
  }
  run_until_idle(context);
  EXPECT_EQ(seen, (std::vector<std::optional<bool>>(3)));

  // No task runs between these two sends, so each one wakes to find true and the false is never
  // observed.
  tx.send(false);
  tx.send(true);
  run_until_idle(context);
  EXPECT_EQ(seen, (std::vector<std::optional<bool>>(3, true)));
}

TEST(WatchTest, SenderGoneEndsWaitsAfterTheLastUnseenValue) {
  asio::io_context context;
  auto [tx, rx] = make_watch(0);
  // Holding the sender in an optional lets reset() destroy it at a chosen point, before the scope
  // ends.
  std::optional<WatchSender<int>> sender(std::move(tx));
  auto waiting = run_until_idle(context, [](WatchReceiver<int> rx) -> asio::awaitable<bool> {
    co_return co_await rx.changed();
  }(rx));
  EXPECT_FALSE(waiting.has_value());

  sender->send(9);
  sender.reset();
  EXPECT_TRUE(rx.closed());
  EXPECT_TRUE(rx.ready());
  EXPECT_EQ(run_until_idle(context, rx.changed()), true) << "the unseen 9 comes first";
  EXPECT_EQ(rx.get(), 9);
  EXPECT_EQ(run_until_idle(context, rx.changed()), false);
  EXPECT_TRUE(rx.ready()) << "a dead signal stays ready";
}

TEST(WatchTest, WaitingReceiverWakesWhenTheSenderGoes) {
  asio::io_context context;
  auto [tx, rx] = make_watch(0);
  std::optional<WatchSender<int>> sender(std::move(tx));
  std::optional<bool> result;
  spawn_detached(context.get_executor(),
                 [](WatchReceiver<int> rx, std::optional<bool>& result) -> asio::awaitable<void> {
                   result = co_await rx.changed();
                 }(rx, result));
  run_until_idle(context);
  EXPECT_FALSE(result.has_value());

  sender.reset();
  run_until_idle(context);
  EXPECT_EQ(result, false);
}

TEST(WatchTest, RealThreadsOneSendEndsEveryWaitingTask) {
  Runtime runtime(4);
  auto [tx, rx] = make_watch(false);
  std::vector<TaskHandle<bool>> tasks;
  for (int i = 0; i < 32; ++i) {
    tasks.push_back(spawn(runtime.executor(), [](WatchReceiver<bool> rx) -> asio::awaitable<bool> {
      // A task may wake between the two sends and read false, so it must wait again. One that
      // starts after both still sees a change, since its copy of rx dates from before them.
      while (co_await rx.changed()) {
        if (rx.get()) co_return true;
      }
      co_return false;
    }(rx)));
  }
  tx.send(false);
  tx.send(true);
  for (auto& task : tasks) {
    EXPECT_TRUE(block_on(runtime.executor(), task.join()).value());
  }
}

}  // namespace
}  // namespace quelmir::runtime
