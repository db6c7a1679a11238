/*
 * Exercises the bounded queue from both ends: order, waiting for room, the end of the stream, a
 * vanished receiver, cancellation and batches. The single-threaded tests step an io_context by
 * hand: they spawn a task, let it run until it can go no further, then check what has and has not
 * happened. The tests with real threads use a Runtime of four workers and block_on, and check the
 * final records instead of the steps between. Lifetimes drive much of this: the queue ends when
 * its last sender is destroyed, and sends fail once the receiver is, so where an end is moved,
 * copied or reset decides what a test sees.
 */
#include "quelmir/runtime/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "quelmir/runtime/runtime.hpp"
#include "quelmir/runtime/task.hpp"
#include "quelmir/runtime/testing.hpp"

namespace quelmir::runtime {
namespace {

using testing::block_on;
using testing::run_until_idle;
using testing::yield;

// Ends only when receive() gives an empty optional, that is, when the senders are gone and the
// queue is drained. The loop tests whether a record is present, not its value, so record 0 does
// not stop it.
asio::awaitable<std::vector<int>> receive_all(QueueReceiver<int> rx) {
  std::vector<int> got;
  while (auto record = co_await rx.receive()) got.push_back(*record);
  co_return got;
}

// Sends the half-open range, so 0, 3 sends 0, 1 and 2. The sender lives in the coroutine's frame
// and goes when the coroutine finishes: a caller that moves its only sender in also ends the
// queue, while one that passes a copy keeps it open.
asio::awaitable<void> send_range(QueueSender<int> tx, int from, int to) {
  for (int i = from; i < to; ++i) EXPECT_TRUE(co_await tx.send(i));
}

TEST(BoundedQueueTest, RealThreadsHundredThousandRecordsThroughASlowerConsumer) {
  constexpr int kRecords = 100'000;
  Runtime runtime(4);
  auto [tx, rx] = make_bounded_queue<int>(1000);

  // Moving the sender in matters: if this scope kept it, the consumer's loop would never see the
  // end and the join below would hang.
  auto producer = spawn(runtime.executor(), send_range(std::move(tx), 0, kRecords));
  auto consumer =
      spawn(runtime.executor(), [](QueueReceiver<int> rx) -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto record = co_await rx.receive()) {
          got.push_back(*record);
          if (got.size() % 64 == 0) co_await yield();  // slower than the producer: the queue fills
        }
        co_return got;
      }(std::move(rx)));

  auto got = block_on(runtime.executor(), consumer.join()).value();
  EXPECT_TRUE(block_on(runtime.executor(), producer.join()).ok());
  // A fatal check, because the loop below indexes got up to kRecords.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kRecords));
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_EQ(got[i], i) << "records arrive in order, each exactly once";
  }
}

TEST(BoundedQueueTest, EndComesOnlyAfterEveryQueuedRecordIsTaken) {
  auto [tx, rx] = make_bounded_queue<int>(10);
  asio::io_context context;
  // Three records fit in a queue of ten, so the sender finishes without waiting.
  spawn_detached(context.get_executor(), send_range(std::move(tx), 0, 3));
  run_until_idle(context);  // the sender is gone now, three records still queued

  EXPECT_TRUE(rx.ready());
  for (int i = 0; i < 3; ++i) {
    auto result = rx.try_receive();
    ASSERT_EQ(result.status, ReceiveStatus::item);
    EXPECT_EQ(result.item, i);
  }
  auto end = rx.try_receive();
  EXPECT_EQ(end.status, ReceiveStatus::closed);
  EXPECT_FALSE(end.item.has_value());
  EXPECT_TRUE(rx.ready()) << "the end counts as ready";
}

TEST(BoundedQueueTest, TheEndWaitsForEverySenderCopy) {
  auto [tx, rx] = make_bounded_queue<int>(10);
  asio::io_context context;
  std::optional<std::vector<int>> got;
  spawn_detached(
      context.get_executor(),
      [](QueueReceiver<int> rx, std::optional<std::vector<int>>& got) -> asio::awaitable<void> {
        got = co_await receive_all(std::move(rx));
      }(std::move(rx), got));

  // Held in an optional so that the test can destroy this sender at a chosen moment; the copy has
  // to be taken before tx is moved away.
  std::optional<QueueSender<int>> copy(tx);
  spawn_detached(context.get_executor(), send_range(std::move(tx), 0, 2));
  run_until_idle(context);
  EXPECT_FALSE(got.has_value()) << "one copy is still alive";

  // Passes a further copy, which dies with its task; the one in the optional still holds the queue
  // open.
  spawn_detached(context.get_executor(), send_range(*copy, 2, 4));
  run_until_idle(context);
  EXPECT_FALSE(got.has_value());

  // The last sender goes. The receiver, waiting on an empty queue, has to be woken by that alone,
  // since no record comes with it.
  copy.reset();
  run_until_idle(context);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<int>{0, 1, 2, 3}));
}

TEST(BoundedQueueTest, TryReceiveOnAnEmptyLiveQueueReportsEmpty) {
  // tx stays alive for the whole test, which is what makes the answer empty and not closed.
  auto [tx, rx] = make_bounded_queue<int>(1);
  auto result = rx.try_receive();
  EXPECT_EQ(result.status, ReceiveStatus::empty);
  EXPECT_FALSE(rx.ready());
}

TEST(BoundedQueueTest, SendWaitsWhileFullAndResumesWhenARecordIsTaken) {
  constexpr int kCapacity = 1000;
  auto [tx, rx] = make_bounded_queue<int>(kCapacity);
  asio::io_context context;
  int sent = 0;
  spawn_detached(context.get_executor(),
                 [](QueueSender<int> tx, int& sent) -> asio::awaitable<void> {
                   // The bound is inclusive, giving 1001 sends for 1000 places. sent counts
                   // completed sends, so it stops at 1000 while record 1000 waits.
                   for (int i = 0; i <= kCapacity; ++i) {
                     EXPECT_TRUE(co_await tx.send(i));
                     ++sent;
                   }
                 }(std::move(tx), sent));
  run_until_idle(context);
  EXPECT_EQ(sent, kCapacity) << "the 1001st send waits";

  // Makes room for exactly one record. The waiting send completes only when the context runs
  // again.
  EXPECT_EQ(rx.try_receive().item, 0);
  run_until_idle(context);
  EXPECT_EQ(sent, kCapacity + 1);

  for (int i = 1; i <= kCapacity; ++i) ASSERT_EQ(rx.try_receive().item, i);
  // The sending task ended after its last send and took its sender with it, hence closed and not
  // empty.
  EXPECT_EQ(rx.try_receive().status, ReceiveStatus::closed);
}

TEST(BoundedQueueTest, SendReturnsFalseOnceTheReceiverIsGone) {
  auto [tx, rx] = make_bounded_queue<int>(1);
  std::optional<QueueReceiver<int>> receiver(std::move(rx));
  asio::io_context context;
  std::vector<bool> results;
  spawn_detached(context.get_executor(),
                 [](QueueSender<int> tx, std::vector<bool>& results) -> asio::awaitable<void> {
                   // True means that the queue accepted the record, not that anyone received it:
                   // record 1 is later dropped with the receiver.
                   results.push_back(co_await tx.send(1));
                   results.push_back(co_await tx.send(2));  // full: waits
                   results.push_back(co_await tx.send(3));
                 }(std::move(tx), results));
  run_until_idle(context);
  EXPECT_EQ(results, (std::vector<bool>{true}));

  receiver.reset();  // drops record 1 and wakes the waiting send
  run_until_idle(context);
  EXPECT_EQ(results, (std::vector<bool>{true, false, false}));
}

TEST(BoundedQueueTest, CancelledReceiveTakesNothing) {
  auto [tx, rx] = make_bounded_queue<int>(4);
  asio::io_context context;
  // The task borrows the receiver, so rx outlives the cancelled task and can be used again below.
  auto receiving = spawn(context.get_executor(),
                         [](QueueReceiver<int>& rx) -> asio::awaitable<std::optional<int>> {
                           co_return co_await rx.receive();
                         }(rx));
  run_until_idle(context);
  EXPECT_FALSE(receiving.finished());

  receiving.cancel();
  run_until_idle(context);
  ASSERT_TRUE(receiving.finished());
  EXPECT_TRUE(run_until_idle(context, receiving.join())->cancelled());

  // Sends the single record 7. Had the cancelled receive stayed registered as a waiter, it could
  // have swallowed the record.
  spawn_detached(context.get_executor(), send_range(std::move(tx), 7, 8));
  run_until_idle(context);
  EXPECT_EQ(rx.try_receive().item, 7);
}

// A record is sent from one thread while the receive waiting for it is cancelled from another,
// round after round. Whichever wins, the record is either returned by that receive or still
// queued afterwards: never taken by a receive that then throws.
TEST(BoundedQueueTest, RealThreadsSendRacingCancelledReceiveLosesNoRecord) {
  constexpr int kRounds = 1000;
  Runtime runtime(4);
  auto [tx, rx] = make_bounded_queue<int>(8);
  int cancelled = 0;
  int received = 0;
  for (int i = 0; i < kRounds; ++i) {
    // Every round borrows the same receiver, so the task must be joined before the test itself
    // touches rx.
    auto receiving = spawn(runtime.executor(),
                           [](QueueReceiver<int>& rx) -> asio::awaitable<std::optional<int>> {
                             co_return co_await rx.receive();
                           }(rx));
    // Each round starts with an empty queue of eight places, so this send never waits for room; it
    // can only race with the cancellation.
    std::thread sender([&] { EXPECT_TRUE(block_on(runtime.executor(), tx.send(i))); });
    receiving.cancel();
    // From here the record has certainly been sent, so a cancelled receive must have left it in
    // the queue.
    sender.join();

    auto outcome = block_on(runtime.executor(), receiving.join());
    if (outcome.ok()) {
      ++received;
      ASSERT_EQ(outcome.value(), i);
    } else {
      ASSERT_TRUE(outcome.cancelled());
      ++cancelled;
      ASSERT_EQ(rx.try_receive().item, i) << "the cancelled receive left the record queued";
    }
    // Catches a record that was both returned and left behind, and gives the next round an empty
    // queue.
    ASSERT_EQ(rx.try_receive().status, ReceiveStatus::empty);
  }
  // Both outcomes are legal; the split shows which races the machine produced.
  RecordProperty("received", received);
  RecordProperty("cancelled", cancelled);
}

// A batch larger than the room: what fits goes in at once, the rest as the receiver makes room,
// and the receiver takes whatever is ready in one go, in order.
TEST(BoundedQueueTest, BatchLargerThanTheRoomCrossesInOrderAsRoomIsMade) {
  // Ten places for 25 records: they cross as 10, 10 and 5.
  auto [tx, rx] = make_bounded_queue<int>(10);
  asio::io_context context;
  // Unset while the batch is still waiting, then the result of the send.
  std::optional<bool> sent;
  std::vector<int> batch(25);
  for (int i = 0; i < 25; ++i) batch[i] = i;
  spawn_detached(context.get_executor(),
                 [](QueueSender<int> tx, std::vector<int> batch,
                    std::optional<bool>& sent) -> asio::awaitable<void> {
                   sent = co_await tx.send_all(std::move(batch));
                 }(std::move(tx), std::move(batch), sent));
  run_until_idle(context);
  EXPECT_FALSE(sent.has_value()) << "fifteen records wait for room";

  std::vector<int> got;
  // The sizes are running totals, because try_receive_all appends to got and does not replace its
  // contents.
  for (const std::size_t expected : {10, 20}) {
    EXPECT_EQ(rx.try_receive_all(got), ReceiveStatus::item);
    EXPECT_EQ(got.size(), expected);
    EXPECT_EQ(rx.try_receive_all(got), ReceiveStatus::empty) << "nothing more is ready yet";
    run_until_idle(context);
  }
  // The last five records are in the queue but not yet taken: the batch counts as sent once all of
  // it is queued.
  EXPECT_EQ(sent, true);
  EXPECT_EQ(rx.try_receive_all(got), ReceiveStatus::item);
  EXPECT_EQ(rx.try_receive_all(got), ReceiveStatus::closed) << "the sender has ended";
  ASSERT_EQ(got.size(), 25U);
  for (int i = 0; i < 25; ++i) ASSERT_EQ(got[i], i);
}

TEST(BoundedQueueTest, BatchSendReturnsFalseOnceTheReceiverIsGone) {
  auto [tx, rx] = make_bounded_queue<int>(2);
  std::optional<QueueReceiver<int>> receiver(std::move(rx));
  asio::io_context context;
  std::vector<bool> results;
  spawn_detached(context.get_executor(),
                 [](QueueSender<int> tx, std::vector<bool>& results) -> asio::awaitable<void> {
                   std::vector<int> first{1, 2, 3};  // 3 waits for room
                   // The result covers the whole batch: it is false although 1 and 2 had already
                   // been queued, because 3 never got in.
                   results.push_back(co_await tx.send_all(std::move(first)));
                   std::vector<int> second{4};
                   results.push_back(co_await tx.send_all(std::move(second)));
                 }(std::move(tx), results));
  run_until_idle(context);
  EXPECT_TRUE(results.empty());

  receiver.reset();
  run_until_idle(context);
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
}

TEST(BoundedQueueTest, ReceiveAllWakesForTheFirstRecordAndEndsWithTheQueue) {
  auto [tx, rx] = make_bounded_queue<int>(10);
  std::optional<QueueSender<int>> sender(std::move(tx));
  asio::io_context context;
  std::vector<std::vector<int>> rounds;
  auto receiving = spawn(
      context.get_executor(),
      [](QueueReceiver<int> rx, std::vector<std::vector<int>>& rounds) -> asio::awaitable<void> {
        // Cleared after each round because receive_all appends; without that the second round
        // would hold 0, 1, 2, 3.
        for (std::vector<int> got; co_await rx.receive_all(got); got.clear()) {
          rounds.push_back(got);
        }
      }(std::move(rx), rounds));
  run_until_idle(context);
  EXPECT_TRUE(rounds.empty());

  spawn_detached(context.get_executor(), send_range(*sender, 0, 1));  // one record, then silence
  run_until_idle(context);
  EXPECT_EQ(rounds, (std::vector<std::vector<int>>{{0}}));

  // The batch fits in the free room and goes in at once, so the receiver wakes to all three
  // records in a single round.
  spawn_detached(context.get_executor(), [](QueueSender<int> tx) -> asio::awaitable<void> {
    std::vector<int> batch{1, 2, 3};
    EXPECT_TRUE(co_await tx.send_all(std::move(batch)));
  }(*sender));
  run_until_idle(context);
  EXPECT_EQ(rounds, (std::vector<std::vector<int>>{{0}, {1, 2, 3}}));

  sender.reset();
  run_until_idle(context);
  EXPECT_TRUE(receiving.finished());
}

// Batches of every size from one thread, taken in whatever batches are ready on another, through
// a queue smaller than many of the batches.
TEST(BoundedQueueTest, RealThreadsBatchesCrossInOrderThroughASmallQueue) {
  constexpr int kRecords = 100'000;
  Runtime runtime(4);
  auto [tx, rx] = make_bounded_queue<int>(64);
  auto producer = spawn(runtime.executor(), [](QueueSender<int> tx) -> asio::awaitable<void> {
    // Sizes run 1, 2, up to 150 and start again, as 150 % 150 + 1 is 1. Batches above 64 cannot
    // fit even an empty queue and have to cross in parts.
    for (int next = 0, size = 1; next < kRecords; size = size % 150 + 1) {
      std::vector<int> batch;
      // The second condition cuts the last batch short, so exactly kRecords are sent.
      for (int i = 0; i < size && next < kRecords; ++i) batch.push_back(next++);
      EXPECT_TRUE(co_await tx.send_all(std::move(batch)));
    }
  }(std::move(tx)));
  auto consumer =
      spawn(runtime.executor(), [](QueueReceiver<int> rx) -> asio::awaitable<std::vector<int>> {
        // Never cleared here, so got gathers the whole stream across the calls.
        std::vector<int> got;
        while (co_await rx.receive_all(got)) co_await yield();
        co_return got;
      }(std::move(rx)));

  auto got = block_on(runtime.executor(), consumer.join()).value();
  EXPECT_TRUE(block_on(runtime.executor(), producer.join()).ok());
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kRecords));
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(got[i], i) << "in order, each exactly once";
}

// A queue without room could never accept a record, so it is refused at creation, before either
// end exists.
TEST(BoundedQueueTest, CapacityZeroIsRefused) {
  EXPECT_THROW(make_bounded_queue<int>(0), std::invalid_argument);
}

}  // namespace
}  // namespace quelmir::runtime
