#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "quelmir/runtime/bounded_queue.hpp"
#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/detail/wait_list.hpp"

namespace quelmir::ibkr::detail {

// The client's per-request buffer between the socket reader and one consumer. The reader
// never waits inside a push: what one read brought goes in whole, past the bound if need be,
// and the reader then waits for room() before it reads again. So a consumer slower than the
// socket holds the reader (and the gateway's TCP window) instead of growing memory, and the
// buffer holds at most its capacity plus one read's worth.
template <class T>
class Mailbox : public std::enable_shared_from_this<Mailbox<T>> {
 public:
  explicit Mailbox(std::size_t capacity) : capacity_(capacity) {}

  // Moves every item of `batch` in (one lock, one wake-up) and leaves `batch` empty.
  void push_all(std::vector<T>& batch) {
    if (batch.empty()) return;
    runtime::detail::WaitList::Batch woken;
    {
      std::lock_guard lock(mutex_);
      if (!closed_ && !abandoned_) {
        for (auto& item : batch) items_.push_back(std::move(item));
        woken = readers_.take_all();
      }
    }
    batch.clear();
    runtime::detail::complete_all(std::move(woken));
  }

  void push(T item) {
    std::vector<T> one;
    one.push_back(std::move(item));
    push_all(one);
  }

  // Nothing more will be pushed; the consumer sees the end after the queued items.
  void close() {
    runtime::detail::WaitList::Batch woken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      woken = readers_.take_all();
    }
    runtime::detail::complete_all(std::move(woken));
  }

  // The consumer is gone: what is queued is dropped, later pushes too, and the reader never
  // waits for room here again.
  void abandon() {
    std::deque<T> dropped;
    runtime::detail::WaitList::Batch woken;
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
      dropped.swap(items_);
      woken = room_waiters_.take_all();
    }
    runtime::detail::complete_all(std::move(woken));
  }

  // Takes the next item if there is one; never waits.
  runtime::TryReceiveResult<T> try_pop() {
    runtime::detail::WaitList::Batch woken;
    runtime::TryReceiveResult<T> taken{runtime::ReceiveStatus::empty, std::nullopt};
    {
      std::lock_guard lock(mutex_);
      if (!items_.empty()) {
        taken = {runtime::ReceiveStatus::item, std::move(items_.front())};
        items_.pop_front();
        if (has_room_locked()) woken = room_waiters_.take_all();
      } else if (closed_) {
        taken.status = runtime::ReceiveStatus::closed;
      }
    }
    runtime::detail::complete_all(std::move(woken));
    return taken;
  }

  // Takes every item queued now, in order, appending them to `into`. Reports `item` when it took
  // any, otherwise `empty` or `closed` as try_pop() would; never waits.
  runtime::ReceiveStatus try_pop_all(std::vector<T>& into) {
    runtime::detail::WaitList::Batch woken;
    auto status = runtime::ReceiveStatus::empty;
    {
      std::lock_guard lock(mutex_);
      if (!items_.empty()) {
        status = runtime::ReceiveStatus::item;
        into.reserve(into.size() + items_.size());
        for (auto& item : items_) into.push_back(std::move(item));
        items_.clear();
        woken = room_waiters_.take_all();
      } else if (closed_) {
        status = runtime::ReceiveStatus::closed;
      }
    }
    runtime::detail::complete_all(std::move(woken));
    return status;
  }

  // Select protocol (see quelmir/runtime/select.hpp): an item is queued or the mailbox closed.
  bool ready() const {
    std::lock_guard lock(mutex_);
    return readable();
  }

  runtime::detail::ParkTicket notify_ready(
      const std::shared_ptr<runtime::detail::Event>& wake) const {
    auto self = std::const_pointer_cast<Mailbox>(this->shared_from_this());
    return runtime::detail::register_wake(
        self, self->mutex_, self->readers_, [this] { return readable(); }, wake);
  }

  // The reader may read on: the consumer has room, or is gone.
  bool has_room() const {
    std::lock_guard lock(mutex_);
    return has_room_locked();
  }

  runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& wake) const {
    auto self = std::const_pointer_cast<Mailbox>(this->shared_from_this());
    return runtime::detail::register_wake(
        self, self->mutex_, self->room_waiters_, [this] { return has_room_locked(); }, wake);
  }

 private:
  bool readable() const { return !items_.empty() || closed_; }
  bool has_room_locked() const { return abandoned_ || items_.size() < capacity_; }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  bool abandoned_ = false;
  runtime::detail::WaitList readers_;
  runtime::detail::WaitList room_waiters_;
};

}  // namespace quelmir::ibkr::detail
