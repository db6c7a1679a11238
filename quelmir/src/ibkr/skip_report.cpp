/*
 * Counts skipped items and releases a summary at once, then at most one per kSpacing; held_back
 * reads what is still pending without clearing it.
 */
#include "quelmir/ibkr/skip_report.hpp"

#include <utility>

namespace quelmir::ibkr {

std::optional<SkipReport::Line> SkipReport::skipped(std::string fault, Clock::time_point now) {
  ++pending_.count;
  pending_.last_fault = std::move(fault);
  if (last_line_ && now - *last_line_ < kSpacing) return std::nullopt;
  last_line_ = now;
  return std::exchange(pending_, Line{});
}

std::optional<SkipReport::Line> SkipReport::held_back() const {
  if (pending_.count == 0) return std::nullopt;
  return pending_;
}

}  // namespace quelmir::ibkr
