#pragma once

// When a feed that ended is started again. Some ends are final (the instrument has no deep
// book, the account may not see it), some are the broker's limits that only time frees, and
// the rest are outages worth retrying soon, backing off so a gateway that is down is not
// hammered.

#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

namespace quelmir::ibkr {

enum class RetryPace { never, normal, slowest };

// How a feed end is retried, from the broker's error code that ended it (none, or one of another
// category: the connection was lost, refused, timed out or closed by the gateway: retried
// normally). A gateway too old for the feed arrives without a code; the caller decides that one.
RetryPace retry_pace_for(const std::error_code& code);

class RetryPlan {
 public:
  using Clock = std::chrono::steady_clock;
  // The wait before the next attempt: 2 s, 4 s, 8 s, 16 s, then 30 s for ever; 30 s whenever
  // the pace is slowest. Counts attempts (1, 2, ...). For never there is no next attempt:
  // duration::max(), and nothing is counted.
  Clock::duration next_delay(RetryPace pace);
  int attempts() const;
  // The feed came back and stayed live for `spell` before it ended again. A spell of
  // kRecoveredAfter or more ends the outage: the next end is a new one, and its pauses start
  // from 2 s again. A shorter one is the same outage going on (a gateway that accepts the
  // connection and drops it again), whose pauses keep growing.
  void ended_after(Clock::duration spell);

  // Ten seconds of live data is a gateway that works again: a TWS that restarts or logs in
  // again twice in a minute costs the trader two short pauses, not a 30 s one. A gateway that
  // drops every feed within seconds still backs off to 30 s, and one that drops each feed just
  // after this spell is tried at most every 12 s.
  static constexpr Clock::duration kRecoveredAfter = std::chrono::seconds(10);

 private:
  int attempts_ = 0;
};

}  // namespace quelmir::ibkr
