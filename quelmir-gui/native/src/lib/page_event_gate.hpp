#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace quelmir::app {

// Events bound for one page, held while the page is still loading. A page that has not yet
// installed its listeners would drop them, and a snapshot of a quiet book may not be followed
// by another for minutes: the book would stay empty under a live status. So nothing passes
// until the page says it listens; then what was held goes first, in the order emitted.
class PageEventGate {
 public:
  // A page that never loads must not hold a day's events: past this many, the oldest go.
  static constexpr std::size_t kDefaultMaxHeld = 10'000;

  explicit PageEventGate(std::size_t max_held = kDefaultMaxHeld) : max_held_(max_held) {}

  bool is_open() const { return open_; }

  // Keeps events that arrive while the gate is closed. Returns true when this call is the first
  // to drop held events for room, so that the caller can say so once.
  bool hold(const std::vector<std::string>& events);

  // The page listens: everything held, oldest first; from now on the gate lets events through.
  std::vector<std::string> open();

  std::size_t dropped() const { return dropped_; }

 private:
  std::size_t max_held_;
  bool open_ = false;
  std::deque<std::string> held_;
  std::size_t dropped_ = 0;
};

}  // namespace quelmir::app
