#include "quelmir/ibkr/retry_plan.hpp"

#include <algorithm>

namespace quelmir::ibkr {
namespace {

constexpr std::chrono::seconds kFirstDelay{2};
constexpr std::chrono::seconds kLongestDelay{30};

}  // namespace

RetryPace retry_pace_for(std::optional<std::int32_t> broker_code) {
  if (!broker_code) return RetryPace::normal;
  switch (*broker_code) {
    case 200:    // no such instrument
    case 354:    // no market data permission for it
    case 10092:  // no deep book for this instrument
      return RetryPace::never;
    case 309:    // too many depth requests at once
    case 10190:  // too many tick-by-tick requests at once
      return RetryPace::slowest;
    default:
      return RetryPace::normal;
  }
}

RetryPlan::Clock::duration RetryPlan::next_delay(RetryPace pace) {
  if (pace == RetryPace::never) return Clock::duration::max();
  ++attempts_;
  if (pace == RetryPace::slowest) return kLongestDelay;
  // Doubling stops long before the shift could overflow; the cap is reached at the fifth try.
  const int doublings = std::min(attempts_ - 1, 5);
  return std::min<Clock::duration>(kFirstDelay * (1 << doublings), kLongestDelay);
}

int RetryPlan::attempts() const {
  return attempts_;
}

void RetryPlan::ended_after(Clock::duration spell) {
  if (spell >= kRecoveredAfter) attempts_ = 0;
}

}  // namespace quelmir::ibkr
