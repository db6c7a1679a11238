/*
 * Cuts a deep book down to the first rows of each side, once as inserts and then change by change,
 * with the extra delete or insert that keeps the cut full.
 */
#include "depth_view.hpp"

#include <algorithm>

namespace quelmir::sim {

std::vector<DepthChange> opening_view(const BookWalk& book, int rows) {
  std::vector<DepthChange> out;
  for (const Side side : {Side::bid, Side::ask}) {
    const auto& list = book.rows(side);
    const auto count = std::min(list.size(), static_cast<std::size_t>(std::max(rows, 0)));
    for (std::size_t at = 0; at < count; ++at) {
      out.push_back({static_cast<int>(at), Operation::insert, side, list[at]});
    }
  }
  return out;
}

std::vector<DepthChange> view_of_change(const DepthChange& change,
                                        const std::vector<DepthRow>& side_after, int rows) {
  if (change.position >= rows) return {};
  std::vector<DepthChange> out{change};
  const auto last = static_cast<std::size_t>(rows);
  // With 3 rows, an insert at 1 that leaves 4 on the side is followed by a delete at 3, a place
  // that exists only once the insert is applied.
  if (change.operation == Operation::insert && side_after.size() > last) {
    out.push_back({rows, Operation::remove, change.side, side_after[last]});
  } else if (change.operation == Operation::remove && side_after.size() >= last) {
    // With 3 rows, a delete that leaves 3 or more brings side_after[2] in at position 2.
    out.push_back({rows - 1, Operation::insert, change.side, side_after[last - 1]});
  }
  return out;
}

}  // namespace quelmir::sim
