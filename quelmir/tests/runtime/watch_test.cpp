/*
 * Exercises the watch channel, which holds one current value and lets each receiver track which
 * version it has read. The tests go from plain calls on one thread, through coroutines driven by
 * hand on an io_context, to tasks on a multi-threaded runtime. A receiver loops on changed() and
 * get() until changed() yields false, which happens once the sender is gone and nothing is unread.
 * Since a newer value replaces an unread one, the hand-over tests pair two channels, values one
 * way and read counts back, so that every single value can be checked.
 */
#include "quelmir/runtime/watch.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quelmir/runtime/detail/inline_wakes.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::runtime {
namespace {

using testing::block_on;
using testing::run_until_idle;

// The receiving side of a hand-over: reads every value it is woken for and reports how many it
// has read on `acks`, so the sender can wait until the receiver has to park again.
asio::awaitable<std::vector<int>> read_until_closed(WatchReceiver<int> rx, WatchSender<int> acks) {
  std::vector<int> read;
  while (co_await rx.changed()) {
    // get() marks the value as read, so the next changed() has to wait for a newer one.
    read.push_back(rx.get());
    // The values are 1, 2, 3 and so on, each read once, so this count equals the value just read.
    acks.send(static_cast<int>(read.size()));
  }
  co_return read;
}

// Sends 1..count one at a time, each only once the receiver has read the one before, then goes
// (the sender with it). `inline_wakes` sends the way a socket read does: the woken receiver runs
// on this thread after the send instead of through the scheduler.
asio::awaitable<void> send_one_by_one(WatchSender<int> tx, WatchReceiver<int> acks, int count,
                                      bool inline_wakes) {
  for (int i = 1; i <= count; ++i) {
    if (inline_wakes) {
      // Has to exist before the send, so that the wake-up is collected here and run() can carry it
      // out afterwards.
      detail::InlineWakes woken;
      tx.send(i);
      woken.run();
    } else {
      tx.send(i);
    }
    for (;;) {
      const bool more = co_await acks.changed();
      EXPECT_TRUE(more) << "the receiver ended early";
      // When `more` is false no further ack can come, so waiting on would be pointless. Otherwise
      // the round ends once the count reaches i: for i = 3, an ack of 2 would keep waiting and 3
      // lets value 4 go out.
      if (!more || acks.get() >= i) break;
    }
  }
}

struct HandOverCase {
  std::string name;
  bool inline_wakes;
};

const std::vector<HandOverCase> kHandOverCases = {
    {"posted wake-ups", false},
    {"inline wake-ups", true},
};

constexpr int kHandOvers = 50;

// The expected reading of a complete hand-over: one_to(3) is {1, 2, 3}.
std::vector<int> one_to(int count) {
  std::vector<int> values;
  for (int i = 1; i <= count; ++i) values.push_back(i);
  return values;
}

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

  // A new subscription starts with the current value already seen, unlike `copy`, which was taken
  // before 5 was read.
  auto late = tx.subscribe();
  EXPECT_FALSE(late.has_changed());
  EXPECT_EQ(late.get(), 5);

  tx.send(5);
  EXPECT_TRUE(rx.has_changed()) << "sending the same value again is still a change";
}

TEST(WatchTest, ChangedWakesEveryWaitingReceiverWithTheLatestValue) {
  asio::io_context context;
  auto [tx, rx] = make_watch(false);
  std::vector<std::optional<bool>> seen(3);
  for (auto& slot : seen) {
    // The receiver is a parameter, not a capture: parameters live in the coroutine frame, while
    // the lambda object is gone after this statement. `slot` stays valid because `seen` is never
    // resized.
    spawn_detached(context.get_executor(),
                   [](WatchReceiver<bool> rx, std::optional<bool>& slot) -> asio::awaitable<void> {
                     EXPECT_TRUE(co_await rx.changed());
                     slot = rx.get();
                   }(rx, slot));
  }
  run_until_idle(context);
  EXPECT_EQ(seen, (std::vector<std::optional<bool>>(3)));

  // Nothing polls the context between these sends, so the waiting receivers resume only after both
  // and read true. A receiver that got the first value would leave false in its slot.
  tx.send(false);
  tx.send(true);
  run_until_idle(context);
  EXPECT_EQ(seen, (std::vector<std::optional<bool>>(3, true)));
}

TEST(WatchTest, SenderGoneEndsWaitsAfterTheLastUnseenValue) {
  asio::io_context context;
  auto [tx, rx] = make_watch(0);
  // The optional lets the test destroy the sender at a chosen moment.
  std::optional<WatchSender<int>> sender(std::move(tx));
  auto waiting = run_until_idle(context, [](WatchReceiver<int> rx) -> asio::awaitable<bool> {
    co_return co_await rx.changed();
  }(rx));
  EXPECT_FALSE(waiting.has_value());

  // The value and the sender's end are both in place before rx is asked, which fixes the order
  // under test: true for the unread 9, then false once get() has read it.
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
    // A task may start only after the sends below and still not miss them, because its copy of rx
    // has seen just the initial value. It may read false first and loop, or go straight to true.
    // `tx` outlives the joins, so co_return false would mean a broken wait.
    tasks.push_back(spawn(runtime.executor(), [](WatchReceiver<bool> rx) -> asio::awaitable<bool> {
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

TEST(WatchTest, ChangedInALoopParksAgainForEveryValueUntilTheSenderGoes) {
  for (const auto& c : kHandOverCases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    auto [tx, rx] = make_watch(0);
    auto [ack_tx, ack_rx] = make_watch(0);
    std::optional<std::vector<int>> read;
    // The reader starts first and parks, so even value 1 has to wake a waiting receiver.
    spawn_detached(context.get_executor(),
                   [](WatchReceiver<int> rx, WatchSender<int> acks,
                      std::optional<std::vector<int>>& read) -> asio::awaitable<void> {
                     read = co_await read_until_closed(std::move(rx), std::move(acks));
                   }(std::move(rx), std::move(ack_tx), read));
    run_until_idle(context);
    ASSERT_FALSE(read.has_value()) << "nothing sent yet";

    // `tx` is moved into the coroutine so that it dies with it. Were it kept in the test, the
    // reader would wait forever after value 50 and `read` would stay empty.
    spawn_detached(context.get_executor(),
                   send_one_by_one(std::move(tx), std::move(ack_rx), kHandOvers, c.inline_wakes));
    run_until_idle(context);
    // An empty optional never equals a vector, so a reader that is still parked fails here too.
    EXPECT_EQ(read, one_to(kHandOvers));
  }
}

TEST(WatchTest, RealThreadsChangedInALoopParksAgainForEveryValueUntilTheSenderGoes) {
  for (const auto& c : kHandOverCases) {
    SCOPED_TRACE(c.name);
    Runtime runtime(4);
    auto [tx, rx] = make_watch(0);
    auto [ack_tx, ack_rx] = make_watch(0);
    auto reader = spawn(runtime.executor(), read_until_closed(std::move(rx), std::move(ack_tx)));
    // The sender may run before the reader has parked. Value 1 then simply waits unread, and the
    // acks hold back value 2 until it has been read.
    auto sender = spawn(runtime.executor(), send_one_by_one(std::move(tx), std::move(ack_rx),
                                                            kHandOvers, c.inline_wakes));
    EXPECT_EQ(block_on(runtime.executor(), reader.join()).value(), one_to(kHandOvers));
    EXPECT_TRUE(block_on(runtime.executor(), sender.join()).ok());
  }
}

}  // namespace
}  // namespace quelmir::runtime
