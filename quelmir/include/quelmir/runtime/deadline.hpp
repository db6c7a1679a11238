#pragma once

// A point in time as a select source: ready from `at` on. For waits that must not last for
// ever (an answer the gateway may never send), raced against the awaited source with
// first_ready(), so that an answer which comes just as time runs out is never discarded.
//
//   Deadline limit(executor, std::chrono::seconds(10));
//   if (co_await first_ready(answer, limit) == 1) ...timed out...

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <memory>

#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/periodic_timer.hpp"

namespace quelmir::runtime {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline(const asio::any_io_executor& executor, Clock::duration after)
      : at_(Clock::now() + after), alarm_(std::make_shared<detail::Alarm>(executor)) {}
  Deadline(Deadline&&) noexcept = default;
  Deadline& operator=(Deadline&&) = delete;
  ~Deadline() {
    if (alarm_) alarm_->cancel();
  }

  bool ready() const { return Clock::now() >= at_; }

  detail::ParkTicket notify_ready(const std::shared_ptr<detail::Event>& wake) const {
    return alarm_->notify_at(at_, wake);
  }

 private:
  Clock::time_point at_;
  std::shared_ptr<detail::Alarm> alarm_;
};

}  // namespace quelmir::runtime
