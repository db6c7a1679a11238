#pragma once

// A single-value broadcast cell: one sender stores the latest value, any number of receivers
// read it and wait for it to change. Used as the shutdown signal of a feed:
//
//   auto [shutdown_tx, shutdown_rx] = quelmir::runtime::make_watch(false);
//   // in a task:
//   if (!co_await shutdown_rx.changed() || shutdown_rx.get()) co_return;  // asked to end
//   // elsewhere:
//   shutdown_tx.send(true);
//
// Each receiver remembers the last value version it has seen. A new value is "unseen" for every
// receiver until that receiver reads it with get() or changed(). Receivers are copyable; a copy
// starts with the same seen version. When the sender is gone no new value can come: changed()
// returns false (once nothing unseen is left) and ready() stays true, so a task selecting on a
// dead signal wakes up instead of waiting forever; it should treat that as a request to end.

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/detail/wait_list.hpp"

namespace quelmir::runtime {

namespace detail {

template <class T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}

  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  WaitList waiters;
};

}  // namespace detail

template <class T>
class WatchSender;
template <class T>
class WatchReceiver;

template <class T>
struct Watch {
  WatchSender<T> sender;
  WatchReceiver<T> receiver;
};

// A new cell holding `initial`; the receiver starts with `initial` already seen.
template <class T>
Watch<T> make_watch(T initial);

// The reading end. Copyable; each copy tracks what it has seen on its own. One receiver object
// is used by one task at a time (give each task its own copy). A moved-from receiver must not
// be used.
template <class T>
class WatchReceiver {
 public:
  // True when a value this receiver has not seen yet has been sent.
  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_;
  }

  // The latest value; marks it seen.
  T get() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  // True once the sender is gone: no value will ever change again.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->sender_alive;
  }

  // Waits until a value this receiver has not seen is sent, marks it seen and returns true
  // (read it with get()); returns false, at once, when the sender is gone and nothing unseen
  // is left. Throws operation_aborted if the task is cancelled while waiting.
  asio::awaitable<bool> changed() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->version != seen_) {
          seen_ = state_->version;
          co_return true;
        }
        if (!state_->sender_alive) co_return false;
      }
      co_await detail::async_park(
          state_, state_->mutex, state_->waiters,
          [s = state_.get(), seen = seen_] { return s->version != seen || !s->sender_alive; },
          asio::use_awaitable);
    }
  }

  // True when changed() would return at once: an unseen value, or the sender gone.
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_ || !state_->sender_alive;
  }

  // Select protocol (see select.hpp): sets `wake` once ready() may hold.
  detail::ParkTicket notify_ready(const std::shared_ptr<detail::Event>& wake) const {
    return detail::register_wake(
        state_, state_->mutex, state_->waiters,
        [s = state_.get(), seen = seen_] { return s->version != seen || !s->sender_alive; }, wake);
  }

 private:
  friend class WatchSender<T>;
  friend Watch<T> make_watch<T>(T initial);
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_;
};

// The writing end: unique, move-only. Destroying it closes the cell for every receiver.
template <class T>
class WatchSender {
 public:
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { release(); }

  // Stores `value` as the latest and wakes every waiting receiver. Sending the same value
  // again still counts as a change. Stores even when no receiver is left.
  void send(T value) {
    detail::WaitList::Batch woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->value = std::move(value);
      ++state_->version;
      woken = state_->waiters.take_all();
    }
    detail::complete_all(std::move(woken));
  }

  // A new receiver that has seen the current value.
  WatchReceiver<T> subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
  }

 private:
  friend Watch<T> make_watch<T>(T initial);
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    detail::WaitList::Batch woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      woken = state_->waiters.take_all();
    }
    detail::complete_all(std::move(woken));
    state_.reset();
  }

  std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
Watch<T> make_watch(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return Watch<T>{WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace quelmir::runtime
