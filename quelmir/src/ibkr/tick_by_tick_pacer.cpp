#include "quelmir/ibkr/tick_by_tick_pacer.hpp"

#include <algorithm>
#include <iterator>

namespace quelmir::ibkr {

TickByTickPacer::TickByTickPacer(Clock::duration spacing) : spacing_(spacing) {}

TickByTickPacer::Clock::duration TickByTickPacer::wait_for(std::string_view symbol,
                                                           Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const auto found = last_asked_.find(symbol);
  if (found == last_asked_.end()) return Clock::duration::zero();
  return std::max(Clock::duration::zero(), found->second + spacing_ - now);
}

void TickByTickPacer::asked(std::string_view symbol, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A viewer that browses many symbols must not keep every one for good: what is past the
  // spacing no longer limits anything.
  std::erase_if(last_asked_, [&](const auto& entry) { return entry.second + spacing_ <= now; });
  last_asked_.insert_or_assign(std::string(symbol), now);
}

}  // namespace quelmir::ibkr
