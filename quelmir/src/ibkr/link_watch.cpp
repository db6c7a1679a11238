#include "quelmir/ibkr/link_watch.hpp"

namespace quelmir::ibkr {

LinkWatch::LinkWatch(Clock::time_point now, Options options)
    : options_(options), last_message_(now) {}

LinkWatch::LinkWatch(Clock::time_point now) : LinkWatch(now, Options{}) {}

void LinkWatch::on_message(Clock::time_point now) {
  if (dead_) return;
  last_message_ = now;
  probe_sent_at_.reset();
}

LinkWatch::Action LinkWatch::on_tick(Clock::time_point now) {
  if (dead_ || now < next_check()) return Action::none;
  if (!probe_sent_at_) {
    // The answer window runs from when the probe really goes out, not from when it was due:
    // a tick seconds late must not declare the link dead before it was even asked.
    probe_sent_at_ = now;
    return Action::send_probe;
  }
  dead_ = true;
  return Action::link_dead;
}

LinkWatch::Clock::time_point LinkWatch::next_check() const {
  if (dead_) return Clock::time_point::max();
  if (probe_sent_at_) return *probe_sent_at_ + options_.answer_within;
  return last_message_ + options_.idle_before_probe;
}

LinkWatch::Clock::duration LinkWatch::silent_for(Clock::time_point now) const {
  return now > last_message_ ? now - last_message_ : Clock::duration::zero();
}

bool LinkWatch::probe_outstanding() const {
  return probe_sent_at_.has_value();
}

}  // namespace quelmir::ibkr
