#pragma once

#include <chrono>
#include <cstdint>

namespace quelmir::sim {

// When a market steps: `rate` steps a second, the first one interval after `start`. Sans-I/O: the
// caller says what time it is.
class MarketClock {
 public:
  using Clock = std::chrono::steady_clock;

  MarketClock(double rate, Clock::time_point start);

  // The steps due by `now`, counted off. After a stall of over a second the market carries on
  // from now rather than bursting to catch up.
  std::int64_t take_due(Clock::time_point now);
  Clock::time_point next() const { return due_; }

 private:
  Clock::duration interval_;
  Clock::time_point due_;
};

}  // namespace quelmir::sim
