#pragma once

// A gateway that vanishes without closing its socket (a sleeping laptop, a dropped VPN, a
// firewall that forgets the connection) leaves TCP waiting for hours. The watch decides when a
// quiet link is asked for a sign of life and when an unanswered question means it is gone. It
// owns no clock and no timer: the caller passes the time in and acts on the answer.

#include <chrono>
#include <optional>

namespace quelmir::ibkr {

// Notices a link that died without TCP seeing it: a probe after silence, dead after no answer.
class LinkWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    Clock::duration idle_before_probe = std::chrono::seconds(10);
    Clock::duration answer_within = std::chrono::seconds(10);
  };
  enum class Action { none, send_probe, link_dead };

  LinkWatch(Clock::time_point now, Options options);
  explicit LinkWatch(Clock::time_point now);

  // Any whole message from the gateway: the link is alive and the watch starts over. Once the
  // link has been declared dead the verdict stands; the caller is already tearing it down.
  void on_message(Clock::time_point now);
  // At most one probe per silence and one link_dead in the watch's life.
  Action on_tick(Clock::time_point now);
  // When the next on_tick can have something to say; max() once the link is dead.
  Clock::time_point next_check() const;
  Clock::duration silent_for(Clock::time_point now) const;
  bool probe_outstanding() const;

 private:
  Options options_;
  Clock::time_point last_message_;
  std::optional<Clock::time_point> probe_sent_at_;
  bool dead_ = false;
};

}  // namespace quelmir::ibkr
