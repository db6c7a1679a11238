#pragma once

// The broker takes no more than one tick-by-tick request for the same instrument within 15 s,
// across connections, and refuses the rest (10190). The viewer asks before it requests, and the
// simulator judges requests by the same rule. No clock of its own: the caller says what time it
// is. Safe to share between threads.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quelmir::ibkr {

class TickByTickPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSpacing = std::chrono::seconds(15);

  // A spacing of zero lets every request go at once.
  explicit TickByTickPacer(Clock::duration spacing = kSpacing);

  // How long from `now` until a request for `symbol` keeps the rule; zero when it may go now.
  // `symbol` names one instrument: a stock's symbol, or a future month's local symbol.
  Clock::duration wait_for(std::string_view symbol, Clock::time_point now) const;
  // A request for `symbol` went out at `now`.
  void asked(std::string_view symbol, Clock::time_point now);

  Clock::duration spacing() const { return spacing_; }

 private:
  const Clock::duration spacing_;
  mutable std::mutex mutex_;
  // The last request of each symbol asked for within the spacing, and perhaps a few older ones.
  std::map<std::string, Clock::time_point, std::less<>> last_asked_;
};

}  // namespace quelmir::ibkr
