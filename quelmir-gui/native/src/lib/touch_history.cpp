#include "touch_history.hpp"

#include <algorithm>
#include <iterator>
#include <ostream>

namespace quelmir::app {

std::ostream& operator<<(std::ostream& out, const BestPrices& touch) {
  auto price = [&](const std::optional<double>& p) -> std::ostream& {
    return p ? out << *p : out << "none";
  };
  price(touch.bid) << " x ";
  return price(touch.ask);
}

void TouchHistory::record(std::uint64_t depth_rows, BestPrices touch) {
  depth_rows = std::max(depth_rows, applied_);
  applied_ = depth_rows;
  const BestPrices before = changes_.empty() ? BestPrices{} : changes_.back().touch;
  if (touch == before) return;
  if (!changes_.empty() && changes_.back().depth_rows == depth_rows) {
    changes_.back().touch = touch;
    return;
  }
  changes_.push_back({depth_rows, touch});
  if (changes_.size() > kMaxChanges) {
    changes_.pop_front();
    forgot_ = true;
  }
}

std::optional<BestPrices> TouchHistory::as_of(std::uint64_t depth_rows) const {
  // The first change after the rows asked for; the one before it is the touch they left.
  const auto after = std::upper_bound(
      changes_.begin(), changes_.end(), depth_rows,
      [](std::uint64_t rows, const Change& change) { return rows < change.depth_rows; });
  if (after != changes_.begin()) return std::prev(after)->touch;
  // Before the first change the book was empty, unless what came before was forgotten.
  if (forgot_) return std::nullopt;
  return BestPrices{};
}

}  // namespace quelmir::app
