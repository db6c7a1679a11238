#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_handle.hpp"
#include "depth_forwarding.hpp"

namespace quelmir::app {

// When events leave for the page. Every delivery makes the page draw a frame, and the book's
// snapshots already come at most once a tick: trades wait for the next snapshot and go with it,
// in one delivery, so that book and tape change in one frame, at most once a tick however fast
// trades come. The heatmap's columns and the quote line, which its own task sends at its own
// ticks, wait the same way. Every other event goes at once, with those that waited before it.
//
// A trade waits at most until `longest_wait` after the previous delivery, so that one followed by
// silence, or by a book that no longer changes, still arrives; after a quiet spell that long it
// goes at once. The wait is a little longer than the snapshot period: a snapshot comes a tick
// after the previous one give or take the forwarding task's lateness, and a trade that went on
// its own just before it would cost a second frame in that tick.
//
// Nothing of a feed that has stopped leaves any more: the first event of a newer feed drops the
// trades still waiting, and an event of an older feed than the newest seen is dropped.
//
// Time is passed in; the caller performs each step: it hands `deliver` to the page, and calls
// on_timer() at `wake_at` (or later) while that is set.
class PagePace {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  static constexpr Clock::duration kLateSnapshotGrace = std::chrono::milliseconds(20);
  static constexpr Clock::duration kDefaultLongestWait = kSnapshotPeriod + kLateSnapshotGrace;

  struct Step {
    std::vector<std::string> deliver;  // to the page now, in this order; empty for nothing
    std::optional<TimePoint> wake_at;  // while trades wait, when the last of them must go

    friend bool operator==(const Step&, const Step&) = default;
  };

  explicit PagePace(Clock::duration longest_wait = kDefaultLongestWait)
      : longest_wait_(longest_wait) {}

  // `entry` is the event as the page's dispatch takes it; `event` its name, `feed` its feed.
  Step on_event(std::string_view event, FeedNumber feed, std::string entry, TimePoint now);

  Step on_timer(TimePoint now);

 private:
  Step deliver(TimePoint now);
  Step wait() const;

  Clock::duration longest_wait_;
  std::optional<TimePoint> last_delivery_;
  FeedNumber newest_feed_ = 0;
  std::vector<std::string> waiting_;  // all of the newest feed
};

}  // namespace quelmir::app
