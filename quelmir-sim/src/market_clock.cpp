/*
 * Keeps one due time and moves it on by an interval for each step counted.
 */
#include "market_clock.hpp"

namespace quelmir::sim {

MarketClock::MarketClock(double rate, Clock::time_point start)
    : interval_(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate))),
      due_(start + interval_) {}

std::int64_t MarketClock::take_due(Clock::time_point now) {
  // This leaves a single step due: at 20 a second, a stall of 5 s gives 1 and not about 100.
  if (due_ + std::chrono::seconds(1) < now) due_ = now;
  std::int64_t steps = 0;
  while (due_ <= now) {
    ++steps;
    due_ += interval_;
  }
  return steps;
}

}  // namespace quelmir::sim
