#include "quelmir/runtime/select.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <vector>

#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/periodic_timer.hpp"
#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "quelmir/runtime/testing.hpp"
#include "quelmir/runtime/watch.hpp"

namespace quelmir::runtime {
namespace {

using namespace std::chrono_literals;
using testing::block_on;
using testing::run_until_idle;

// The three sources of a forwarding task, in priority order.
struct Sources {
  explicit Sources(const asio::any_io_executor& executor, std::chrono::milliseconds period = 1h)
      : shutdown(make_watch(false)), queue(make_bounded_queue<int>(100)), timer(executor, period) {}

  asio::awaitable<std::size_t> first() {
    co_return co_await first_ready(shutdown.receiver, queue.receiver, timer);
  }

  Watch<bool> shutdown;
  BoundedQueue<int> queue;
  PeriodicTimer timer;
};

asio::awaitable<void> send_range(QueueSender<int> tx, int from, int to) {
  for (int i = from; i < to; ++i) EXPECT_TRUE(co_await tx.send(i));
}

TEST(SelectTest, ShutdownBeatsARecordBeatsADueTick) {
  asio::io_context context;
  Sources s(context.get_executor());
  spawn_detached(context.get_executor(), send_range(s.queue.sender, 0, 2));
  run_until_idle(context);
  s.shutdown.sender.send(false);
  // All three are ready now: the first tick is due at once.

  EXPECT_EQ(run_until_idle(context, s.first()), 0u);
  EXPECT_EQ(run_until_idle(context, s.first()), 0u) << "asking consumed nothing";
  s.shutdown.receiver.get();

  EXPECT_EQ(run_until_idle(context, s.first()), 1u);
  EXPECT_EQ(s.queue.receiver.try_receive().item, 0);
  EXPECT_EQ(run_until_idle(context, s.first()), 1u);
  EXPECT_EQ(s.queue.receiver.try_receive().item, 1);

  EXPECT_EQ(run_until_idle(context, s.first()), 2u);
  EXPECT_TRUE(s.timer.take_tick());
}

TEST(SelectTest, WaitsUntilASourceIsReadyAndTakesNothing) {
  asio::io_context context;
  Sources s(context.get_executor());
  ASSERT_TRUE(s.timer.take_tick());  // the next tick is an hour away
  std::optional<std::size_t> chosen;
  spawn_detached(context.get_executor(),
                 [](Sources& s, std::optional<std::size_t>& chosen) -> asio::awaitable<void> {
                   chosen = co_await s.first();
                 }(s, chosen));
  run_until_idle(context);
  EXPECT_FALSE(chosen.has_value());

  spawn_detached(context.get_executor(), send_range(s.queue.sender, 41, 42));
  run_until_idle(context);
  EXPECT_EQ(chosen, 1u);
  EXPECT_EQ(s.queue.receiver.try_receive().item, 41);
}

// A source that has ended stays ready, so a select can never wait forever on it.
TEST(SelectTest, EndedSourcesAreReady) {
  asio::io_context context;
  Sources s(context.get_executor());
  ASSERT_TRUE(s.timer.take_tick());
  { auto gone = std::move(s.queue.sender); }
  EXPECT_EQ(run_until_idle(context, s.first()), 1u);
  EXPECT_EQ(s.queue.receiver.try_receive().status, ReceiveStatus::closed);

  { auto gone = std::move(s.shutdown.sender); }
  EXPECT_EQ(run_until_idle(context, s.first()), 0u);
  EXPECT_TRUE(s.shutdown.receiver.closed());
}

TEST(SelectTest, TheTimerWakesTheWait) {
  Runtime runtime(2);
  Sources s(runtime.executor(), 20ms);
  ASSERT_TRUE(s.timer.take_tick());
  EXPECT_EQ(block_on(runtime.executor(), s.first()), 2u);
  EXPECT_TRUE(s.timer.take_tick());
}

// A forwarding task between two ticks: records arrive while it waits, each wait is woken by a
// record and withdraws its claim on the timer, and the tick still wakes the wait after them.
TEST(SelectTest, TheTimerStillWakesAfterWaitsEndedByRecords) {
  constexpr int kRecords = 50;
  Runtime runtime(2);
  Sources s(runtime.executor(), 30ms);
  ASSERT_TRUE(s.timer.take_tick());
  block_on(runtime.executor(),
           [](Sources& s, asio::any_io_executor executor) -> asio::awaitable<void> {
             std::vector<int> received;
             while (received.size() < kRecords) {
               const int next = static_cast<int>(received.size());
               spawn_detached(executor, send_range(s.queue.sender, next, next + 1));
               // A slow machine may reach a tick first; that is the timer working, not a fault.
               while (co_await s.first() == 2u) s.timer.take_tick();
               received.push_back(*s.queue.receiver.try_receive().item);
             }
             EXPECT_EQ(received.back(), kRecords - 1);
             EXPECT_EQ(co_await s.first(), 2u);
             EXPECT_TRUE(s.timer.take_tick());
           }(s, runtime.executor()));
}

// The loop of a forwarding task: a producer floods records from another thread, ticks
// interleave, then the shutdown ends it. Every record is handled once, in order, or is still
// queued.
TEST(SelectTest, RealThreadsSelectLoopHandlesEveryRecordThenShutdown) {
  constexpr int kRecords = 20'000;
  Runtime runtime(4);
  Sources s(runtime.executor(), 1ms);
  auto producer = spawn(runtime.executor(), send_range(s.queue.sender, 0, kRecords));
  struct Seen {
    std::vector<int> records;
    int ticks = 0;
    bool shutdown = false;
  };
  auto consumer = spawn(runtime.executor(), [](Sources& s) -> asio::awaitable<Seen> {
    Seen seen;
    for (;;) {
      switch (co_await s.first()) {
        case 0:
          if (s.shutdown.receiver.closed() || s.shutdown.receiver.get()) {
            seen.shutdown = true;
            co_return seen;
          }
          break;
        case 1: {
          auto result = s.queue.receiver.try_receive();
          if (result.status == ReceiveStatus::closed) co_return seen;
          EXPECT_EQ(result.status, ReceiveStatus::item) << "the chosen source is still ready";
          if (result.item) seen.records.push_back(*result.item);
          break;
        }
        case 2:
          EXPECT_TRUE(s.timer.take_tick());
          ++seen.ticks;
          break;
      }
    }
  }(s));
  EXPECT_TRUE(block_on(runtime.executor(), producer.join()).ok());
  s.shutdown.sender.send(true);  // the queue stays open: s.queue.sender is still alive
  auto seen = block_on(runtime.executor(), consumer.join()).value();
  EXPECT_TRUE(seen.shutdown);
  EXPECT_LE(seen.records.size(), static_cast<std::size_t>(kRecords));
  for (std::size_t i = 0; i < seen.records.size(); ++i)
    ASSERT_EQ(seen.records[i], static_cast<int>(i));
  // Whatever was not handled before the shutdown is still queued: nothing was lost.
  int next = static_cast<int>(seen.records.size());
  for (auto r = s.queue.receiver.try_receive(); r.status == ReceiveStatus::item;
       r = s.queue.receiver.try_receive()) {
    ASSERT_EQ(*r.item, next++);
  }
  EXPECT_EQ(next, kRecords);
  EXPECT_GE(seen.ticks, 1) << "the first tick is due at once";
}

TEST(SelectTest, RealThreadsCancelledWhileWaitingEndsPromptly) {
  Runtime runtime(4);
  Sources s(runtime.executor());
  ASSERT_TRUE(s.timer.take_tick());
  auto waiting = spawn(runtime.executor(), s.first());
  waiting.cancel();
  auto outcome = block_on(runtime.executor(), waiting.join());
  EXPECT_TRUE(outcome.cancelled());
  EXPECT_TRUE(waiting.finished());
}

}  // namespace
}  // namespace quelmir::runtime
