#pragma once

// A mutual-exclusion lock for tasks. A task waiting for it is suspended and yields its thread
// (no thread is ever blocked), and the holder may keep it across other waits.
//
//   quelmir::runtime::AsyncMutex<Orderstack> book;
//   {
//     auto guard = co_await book.lock();   // waits without holding a thread
//     guard->apply_update(update);
//   }                                      // released here
//
// Fairness: first come, first served. Releasing the lock hands it straight to the longest
// waiting task; a task arriving meanwhile queues behind it, even if it uses try_lock().
//
// Cancellation: a task cancelled while it waits leaves the queue with operation_aborted and
// never receives the lock afterwards. If the lock was handed to it at the same moment, the
// hand-over wins: lock() returns the guard, the task owns the lock and releases it normally
// (its next wait then reports the cancellation), so the lock is never lost.
//
// The mutex must outlive its guards and its waiting tasks.

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "quelmir/runtime/detail/wait_list.hpp"

namespace quelmir::runtime {

namespace detail {

class LockState : public std::enable_shared_from_this<LockState> {
 public:
  bool try_lock() {
    std::lock_guard lock(mutex_);
    if (locked_) return false;  // also while handed to a waiter: it stays locked then
    locked_ = true;
    return true;
  }

  void unlock() {
    std::unique_ptr<ParkedOp> next;
    {
      std::lock_guard lock(mutex_);
      next = waiters_.pop_front();
      if (!next) locked_ = false;  // otherwise the lock stays taken: it now belongs to `next`
    }
    if (next) next->complete({});
  }

  // Completes without error once the caller owns the lock.
  template <class Token>
  auto async_lock(Token&& token) {
    return async_park(
        shared_from_this(), mutex_, waiters_,
        [this] {
          if (locked_) return false;
          locked_ = true;
          return true;
        },
        std::forward<Token>(token));
  }

 private:
  std::mutex mutex_;
  bool locked_ = false;
  WaitList waiters_;
};

}  // namespace detail

template <class T = void>
class AsyncMutex;

// Proof of holding an AsyncMutex: releases it when destroyed. Movable; a moved-from guard
// holds nothing. `*` and `->` reach the guarded value (not for AsyncMutex<void>).
template <class T>
class [[nodiscard]] LockGuard {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  LockGuard(LockGuard&& other) noexcept
      : lock_(std::exchange(other.lock_, nullptr)), value_(std::exchange(other.value_, nullptr)) {}
  LockGuard& operator=(LockGuard&& other) noexcept {
    if (this != &other) {
      release();
      lock_ = std::exchange(other.lock_, nullptr);
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() { release(); }

  template <class U = T>
  requires(!std::is_void_v<U>) U& operator*() const { return *value_; }
  template <class U = T>
  requires(!std::is_void_v<U>) U* operator->() const { return value_; }

  bool owns_lock() const { return lock_ != nullptr; }

 private:
  friend class AsyncMutex<T>;
  LockGuard(detail::LockState* lock, Stored* value) : lock_(lock), value_(value) {}

  void release() {
    if (lock_) std::exchange(lock_, nullptr)->unlock();
    value_ = nullptr;
  }

  detail::LockState* lock_;
  Stored* value_;
};

// A lock guarding a value of type T; AsyncMutex<void> (or AsyncMutex<>) is a plain lock.
template <class T>
class AsyncMutex {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  using Guard = LockGuard<T>;

  AsyncMutex() = default;
  explicit AsyncMutex(Stored value) : value_(std::move(value)) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits (first come, first served) until the lock is free and returns its guard. Throws
  // asio::system_error(operation_aborted) if the task is cancelled before it gets the lock.
  asio::awaitable<Guard> lock() {
    // A free lock is taken at once: parking would cost a trip through the scheduler.
    if (state_->try_lock()) co_return Guard(state_.get(), &value_);
    co_await state_->async_lock(asio::use_awaitable);
    co_return Guard(state_.get(), &value_);
  }

  // The guard if the lock is free and nobody is queued for it; never waits.
  std::optional<Guard> try_lock() {
    if (!state_->try_lock()) return std::nullopt;
    return Guard(state_.get(), &value_);
  }

 private:
  std::shared_ptr<detail::LockState> state_ = std::make_shared<detail::LockState>();
  Stored value_{};
};

}  // namespace quelmir::runtime
