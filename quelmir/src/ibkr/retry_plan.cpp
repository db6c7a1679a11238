/*
 * Turns the error that ended a request into a pace, and the pace into the wait before the next
 * try. The attempt count carries the doubling from call to call until a long enough spell clears
 * it.
 */
#include "quelmir/ibkr/retry_plan.hpp"

#include <algorithm>

#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"

namespace quelmir::ibkr {
namespace {

constexpr std::chrono::seconds kFirstDelay{2};
constexpr std::chrono::seconds kLongestDelay{30};

}  // namespace

RetryPace retry_pace_for(const std::error_code& code) {
  // Codes are told apart by number only within the broker's own category.
  if (code.category() != broker_category()) return RetryPace::normal;
  switch (code.value()) {
    case broker_code::no_security_definition:
    case broker_code::no_market_data_permission:
    case broker_code::no_deep_book:
      return RetryPace::never;
    // Closing another window frees the limit.
    case broker_code::too_many_depth_requests:
    case broker_code::too_many_tick_by_tick_requests:
      return RetryPace::slowest;
    default:
      return RetryPace::normal;
  }
}

// From a count of 0 the normal waits are 2, 4, 8, 16, then 32 cut to 30 s. The slowest pace raises
// the count too.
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
