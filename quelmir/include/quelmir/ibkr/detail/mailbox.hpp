#pragma once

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

// The client's per-request buffer between the socket reader and one consumer. Unbounded on
// purpose: one socket carries every subscription, so making the reader wait for a slow depth
// consumer would stall the trades too. The reader never waits here; the consumer drains what
// is queued and then sees the end once the request is closed.
template <class T>
class Mailbox : public std::enable_shared_from_this<Mailbox<T>> {
 public:
  // Moves every item of `batch` in (one lock, one wake-up) and leaves `batch` empty.
  void push_all(std::vector<T>& batch) {
    if (batch.empty()) return;
    runtime::detail::WaitList::Batch woken;
    {
      std::lock_guard lock(mutex_);
      if (!closed_) {
        for (auto& item : batch) items_.push_back(std::move(item));
        woken = waiters_.take_all();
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
      woken = waiters_.take_all();
    }
    runtime::detail::complete_all(std::move(woken));
  }

  // Takes the next item if there is one; never waits.
  runtime::TryReceiveResult<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
      runtime::TryReceiveResult<T> taken{runtime::ReceiveStatus::item, std::move(items_.front())};
      items_.pop_front();
      return taken;
    }
    return {closed_ ? runtime::ReceiveStatus::closed : runtime::ReceiveStatus::empty, std::nullopt};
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
        self, self->mutex_, self->waiters_, [this] { return readable(); }, wake);
  }

 private:
  bool readable() const { return !items_.empty() || closed_; }

  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  runtime::detail::WaitList waiters_;
};

}  // namespace quelmir::ibkr::detail
