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
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <stdexcept>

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

// A TickGrid started at construction time, with a real wait. Used by one task at a time.
class PeriodicTimer {
 public:
  using Clock = TickGrid::Clock;

  PeriodicTimer(const asio::any_io_executor& executor, Clock::duration period)
      : grid_(Clock::now(), period), timer_(executor) {}

  // True when a tick is due now.
  bool ready() const { return grid_.due(Clock::now()); }

  // When the next tick is due (select protocol, see select.hpp).
  Clock::time_point ready_at() const { return grid_.next_due(); }

  // Serves the due tick if there is one; never waits.
  bool take_tick() { return grid_.take(Clock::now()); }

  // Waits until the next tick is due and serves it. Throws operation_aborted if the task is
  // cancelled while waiting; the tick then stays due.
  asio::awaitable<void> tick() {
    while (!take_tick()) {
      timer_.expires_at(grid_.next_due());
      co_await timer_.async_wait(asio::use_awaitable);
    }
  }

 private:
  TickGrid grid_;
  asio::steady_timer timer_;
};

}  // namespace quelmir::runtime
