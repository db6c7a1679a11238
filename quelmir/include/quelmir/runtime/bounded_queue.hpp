#pragma once

// A bounded first-in-first-out queue between tasks, with back-pressure and a clean end.
//
//   auto [tx, rx] = quelmir::runtime::make_bounded_queue<DepthUpdate>(1000);
//   // producer task:                       // consumer task:
//   if (!co_await tx.send(update)) {        while (auto update = co_await rx.receive()) {
//     // the consumer is gone                 apply(*update);
//   }                                       }  // every sender gone and every record taken
//
// Records may also cross in batches: send_all() queues a batch with one wake-up of the
// receiver, and try_receive_all() takes every record that is ready, so a burst costs one
// hand-over instead of one per record. The capacity and the back-pressure are the same.
//
// Senders are copyable; the queue ends for the receiver once every sender copy is gone and
// every queued record has been taken, never before. The receiver is unique (move-only); when
// it is destroyed, queued records are dropped and every send, including one already waiting
// for room, returns false.
//
// Nothing is ever lost to cancellation: a record leaves the queue only inside try_receive() or
// try_receive_all() (which receive() and receive_all() call after they have been woken), never
// inside a wake-up, so a receive that is cancelled while waiting leaves every record queued. A
// send that is cancelled while waiting for room throws operation_aborted and has not queued its
// record (send_all: the records it had not queued yet).

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/detail/wait_list.hpp"

namespace quelmir::runtime {

namespace detail {

template <class T>
struct QueueState {
  explicit QueueState(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::deque<T> items;
  const std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
  WaitList readers;           // receives and selects waiting for a record or the end
  WaitList writers;           // sends waiting for room or for the receiver to go
  WaitList abandon_watchers;  // selects waiting for the receiver to go

  bool readable() const { return !items.empty() || senders == 0; }
  bool writable() const { return !receiver_alive || items.size() < capacity; }
};

}  // namespace detail

// What try_receive() found.
enum class ReceiveStatus {
  item,    // a record was taken
  empty,   // nothing queued now; senders remain
  closed,  // every sender is gone and every record has been taken: the end
};

template <class T>
struct TryReceiveResult {
  ReceiveStatus status;
  std::optional<T> item;  // engaged exactly when status == ReceiveStatus::item
};

template <class T>
class QueueSender;
template <class T>
class ReceiverGone;
template <class T>
class QueueReceiver;

// The two ends of a new queue; see make_bounded_queue().
template <class T>
struct BoundedQueue {
  QueueSender<T> sender;
  QueueReceiver<T> receiver;
};

// A queue holding at most `capacity` records (at least 1; throws std::invalid_argument for 0).
template <class T>
BoundedQueue<T> make_bounded_queue(std::size_t capacity);

// The sending end. Copyable: every copy counts as a sender until it is destroyed. A moved-from
// sender must not be used.
template <class T>
class QueueSender {
 public:
  QueueSender(const QueueSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  QueueSender(QueueSender&& other) noexcept = default;
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~QueueSender() { release(); }

  // A select source (see select.hpp) that becomes ready once the receiver is gone, so a
  // producer waiting for its own input can let go at once instead of at its next send.
  ReceiverGone<T> receiver_gone() const { return ReceiverGone<T>(state_); }

  // Queues the records of `batch` in order: what fits goes in at once, with one wake-up of the
  // receiver, and the rest as room is made. Returns true once every record is queued; false when
  // the receiver is gone (the records not yet queued are dropped). Throws operation_aborted if
  // the task is cancelled while waiting for room; the records queued before stay queued.
  asio::awaitable<bool> send_all(std::vector<T> batch) {
    std::size_t next = 0;
    while (next < batch.size()) {
      detail::WaitList::Batch woken;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) co_return false;
        const std::size_t before = next;
        while (next < batch.size() && state_->items.size() < state_->capacity) {
          state_->items.push_back(std::move(batch[next++]));
        }
        if (next > before) woken = state_->readers.take_all();
      }
      detail::complete_all(std::move(woken));
      if (next == batch.size()) break;
      co_await detail::async_park(
          state_, state_->mutex, state_->writers, [s = state_.get()] { return s->writable(); },
          asio::use_awaitable);
    }
    co_return true;
  }

  // Queues `value`, waiting while the queue is full. Returns true once the record is queued;
  // false when the receiver is gone (the record is dropped), also when it goes away while this
  // send waits for room. Throws operation_aborted if the task is cancelled while waiting; the
  // record was then not queued.
  asio::awaitable<bool> send(T value) {
    for (;;) {
      bool queued = false;
      detail::WaitList::Batch woken;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) co_return false;
        if (state_->items.size() < state_->capacity) {
          state_->items.push_back(std::move(value));
          queued = true;
          woken = state_->readers.take_all();
        }
      }
      if (queued) {
        detail::complete_all(std::move(woken));
        co_return true;
      }
      co_await detail::async_park(
          state_, state_->mutex, state_->writers, [s = state_.get()] { return s->writable(); },
          asio::use_awaitable);
    }
  }

 private:
  friend BoundedQueue<T> make_bounded_queue<T>(std::size_t capacity);
  explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    detail::WaitList::Batch woken;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) woken = state_->readers.take_all();
    }
    detail::complete_all(std::move(woken));
    state_.reset();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

// See QueueSender::receiver_gone().
template <class T>
class ReceiverGone {
 public:
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  detail::ParkTicket notify_ready(const std::shared_ptr<detail::Event>& wake) const {
    return detail::register_wake(
        state_, state_->mutex, state_->abandon_watchers,
        [s = state_.get()] { return !s->receiver_alive; }, wake);
  }

 private:
  friend class QueueSender<T>;
  explicit ReceiverGone(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::QueueState<T>> state_;
};

// The receiving end: unique, move-only, used by one task at a time. A moved-from receiver must
// not be used.
template <class T>
class QueueReceiver {
 public:
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  ~QueueReceiver() { release(); }

  // The next record in order, waiting while the queue is empty; std::nullopt once every sender
  // is gone and every record has been taken. Throws operation_aborted if the task is cancelled
  // while waiting; no record is taken then.
  asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      auto result = try_receive();
      if (result.status != ReceiveStatus::empty) co_return std::move(result.item);
      co_await detail::async_park(
          state_, state_->mutex, state_->readers, [s = state_.get()] { return s->readable(); },
          asio::use_awaitable);
    }
  }

  // Takes the next record if there is one; never waits.
  TryReceiveResult<T> try_receive() {
    std::unique_ptr<detail::ParkedOp> writer;
    TryReceiveResult<T> result{ReceiveStatus::empty, std::nullopt};
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->items.empty()) {
        result = {ReceiveStatus::item, std::move(state_->items.front())};
        state_->items.pop_front();
        writer = state_->writers.pop_front();  // one freed place, one sender woken
      } else if (state_->senders == 0) {
        result.status = ReceiveStatus::closed;
      }
    }
    if (writer) writer->complete({});
    return result;
  }

  // Takes every record queued now, in order, appending them to `into`. Reports `item` when it
  // took any, otherwise `empty` or `closed` as try_receive() would; never waits.
  ReceiveStatus try_receive_all(std::vector<T>& into) {
    detail::WaitList::Batch writers;
    ReceiveStatus status = ReceiveStatus::empty;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->items.empty()) {
        status = ReceiveStatus::item;
        into.reserve(into.size() + state_->items.size());
        for (auto& item : state_->items) into.push_back(std::move(item));
        state_->items.clear();
        // Every place is free: every waiting sender may have room now.
        writers = state_->writers.take_all();
      } else if (state_->senders == 0) {
        status = ReceiveStatus::closed;
      }
    }
    detail::complete_all(std::move(writers));
    return status;
  }

  // Every record that is ready, appended to `into`, waiting while the queue is empty. Returns
  // false once every sender is gone and every record has been taken. Throws operation_aborted if
  // the task is cancelled while waiting; no record is taken then.
  asio::awaitable<bool> receive_all(std::vector<T>& into) {
    for (;;) {
      const auto status = try_receive_all(into);
      if (status != ReceiveStatus::empty) co_return status == ReceiveStatus::item;
      co_await detail::async_park(
          state_, state_->mutex, state_->readers, [s = state_.get()] { return s->readable(); },
          asio::use_awaitable);
    }
  }

  // True when try_receive() would not report `empty`: a record is queued or the queue ended.
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->readable();
  }

  // Select protocol (see select.hpp): sets `wake` once ready() may hold.
  detail::ParkTicket notify_ready(const std::shared_ptr<detail::Event>& wake) const {
    return detail::register_wake(
        state_, state_->mutex, state_->readers, [s = state_.get()] { return s->readable(); }, wake);
  }

 private:
  friend BoundedQueue<T> make_bounded_queue<T>(std::size_t capacity);
  explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  // Drops what is still queued (outside the lock: a record's destructor may do anything) and
  // lets every waiting send find out that nobody will take its record.
  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    detail::WaitList::Batch woken;
    detail::WaitList::Batch watchers;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
      woken = state_->writers.take_all();
      watchers = state_->abandon_watchers.take_all();
    }
    detail::complete_all(std::move(woken));
    detail::complete_all(std::move(watchers));
    state_.reset();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
BoundedQueue<T> make_bounded_queue(std::size_t capacity) {
  if (capacity == 0) throw std::invalid_argument("a bounded queue needs room for one record");
  auto state = std::make_shared<detail::QueueState<T>>(capacity);
  return BoundedQueue<T>{QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace quelmir::runtime
