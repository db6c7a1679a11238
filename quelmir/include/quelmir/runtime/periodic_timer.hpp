#pragma once

// A periodic timer that skips missed ticks.
//
// Ticks lie on a grid: the first is due at the start, the next ones every `period` after it.
// A tick served late is delivered once, and the ticks missed meanwhile are dropped: the next
// one is due at the first grid point after the moment the late tick was served. Late ticks
// therefore never come in bursts, and the grid never drifts.
//
// TickGrid is that arithmetic alone (no clock, no waiting), so it can be tested with made-up
// times; PeriodicTimer puts it on the steady clock and an Asio timer.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/detail/wait_list.hpp"
#include "quelmir/runtime/select.hpp"

namespace quelmir::runtime {

class TickGrid {
 public:
  using Clock = std::chrono::steady_clock;

  // The first tick is due at `start`. `period` must be positive (std::invalid_argument).
  TickGrid(Clock::time_point start, Clock::duration period)
      : start_(start), period_(period), next_due_(start) {
    if (period <= Clock::duration::zero()) {
      throw std::invalid_argument("a tick period must be positive");
    }
  }

  Clock::time_point next_due() const { return next_due_; }
  bool due(Clock::time_point now) const { return now >= next_due_; }

  // Serves the due tick: returns false (and changes nothing) when no tick is due at `now`;
  // otherwise moves the next tick to the first grid point after `now`.
  bool take(Clock::time_point now) {
    if (!due(now)) return false;
    next_due_ = start_ + period_ * ((now - start_) / period_ + 1);
    return true;
  }

 private:
  Clock::time_point start_;
  Clock::duration period_;
  Clock::time_point next_due_;
};

namespace detail {

// Wakes the waits registered for a steady-clock time once it is reached. The Asio timer is
// armed once per deadline, however many waits register for it: a select loop that is woken by
// records thousands of times between two ticks must not re-arm a timer each time, which costs
// system calls and an extra hand-off for every cancelled timer wait.
class Alarm : public std::enable_shared_from_this<Alarm> {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Alarm(const asio::any_io_executor& executor) : timer_(executor) {}

  ParkTicket notify_at(Clock::time_point at, const std::shared_ptr<Event>& wake) {
    auto ticket = register_wake(
        shared_from_this(), mutex_, waiters_, [at] { return Clock::now() >= at; }, wake);
    std::lock_guard lock(mutex_);
    if (!waiters_.empty() && armed_for_ != at) {
      armed_for_ = at;
      timer_.expires_at(at);
      timer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec) self->ring();
      });
    }
    return ticket;
  }

  void cancel() {
    std::lock_guard lock(mutex_);
    armed_for_.reset();
    timer_.cancel();
  }

 private:
  void ring() {
    WaitList::Batch woken;
    {
      std::lock_guard lock(mutex_);
      armed_for_.reset();
      woken = waiters_.take_all();
    }
    complete_all(std::move(woken));
  }

  std::mutex mutex_;
  asio::steady_timer timer_;
  std::optional<Clock::time_point> armed_for_;
  WaitList waiters_;
};

}  // namespace detail

// A TickGrid started at construction time, with a real wait. Used by one task at a time; its
// executor is the one its waits complete on.
class PeriodicTimer {
 public:
  using Clock = TickGrid::Clock;

  PeriodicTimer(const asio::any_io_executor& executor, Clock::duration period)
      : grid_(Clock::now(), period), alarm_(std::make_shared<detail::Alarm>(executor)) {}
  PeriodicTimer(PeriodicTimer&&) noexcept = default;
  PeriodicTimer& operator=(PeriodicTimer&&) = delete;
  ~PeriodicTimer() {
    if (alarm_) alarm_->cancel();
  }

  // True when a tick is due now.
  bool ready() const { return grid_.due(Clock::now()); }

  // Select protocol (see select.hpp): sets `wake` once the next tick is due.
  detail::ParkTicket notify_ready(const std::shared_ptr<detail::Event>& wake) const {
    return alarm_->notify_at(grid_.next_due(), wake);
  }

  // When the next tick is due.
  Clock::time_point next_due() const { return grid_.next_due(); }

  // Serves the due tick if there is one; never waits.
  bool take_tick() { return grid_.take(Clock::now()); }

  // Waits until the next tick is due and serves it. Throws operation_aborted if the task is
  // cancelled while waiting; the tick then stays due.
  asio::awaitable<void> tick() {
    while (!take_tick()) co_await first_ready(*this);
  }

 private:
  TickGrid grid_;
  std::shared_ptr<detail::Alarm> alarm_;
};

}  // namespace quelmir::runtime
