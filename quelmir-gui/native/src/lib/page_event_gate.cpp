/*
 * Buffers page events in order until open() hands them over, dropping the oldest beyond max_held_.
 */
#include "page_event_gate.hpp"

#include <iterator>

namespace quelmir::app {

bool PageEventGate::hold(const std::vector<std::string>& events) {
  // Read before this call adds to dropped_, so only the first overflow returns true.
  const bool had_dropped = dropped_ > 0;
  held_.insert(held_.end(), events.begin(), events.end());
  if (held_.size() > max_held_) {
    // With a limit of 3, 2 held and 2 new, the single oldest goes.
    const std::size_t excess = held_.size() - max_held_;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(excess));
    dropped_ += excess;
  }
  return !had_dropped && dropped_ > 0;
}

std::vector<std::string> PageEventGate::open() {
  open_ = true;
  std::vector<std::string> held(std::make_move_iterator(held_.begin()),
                                std::make_move_iterator(held_.end()));
  held_.clear();
  return held;
}

}  // namespace quelmir::app
