/*
 * Turns a full book into the changes that a subscription of limited depth receives. opening_view
 * gives the starting inserts, and view_of_change then translates each later book change, reading
 * the side as it stands after that change. Nothing is remembered between calls, so a skipped
 * change or a stale side leaves the receiver's list wrong.
 */
#include "depth_view.hpp"

#include <algorithm>

namespace quelmir::sim {

namespace {

bool hidden_row(const DepthRow& row, const HiddenVenues& hidden) {
  return std::find(hidden.begin(), hidden.end(), row.exchange) != hidden.end();
}

std::vector<DepthRow> seen_rows(const std::vector<DepthRow>& side, const HiddenVenues& hidden) {
  std::vector<DepthRow> seen;
  for (const auto& row : side) {
    if (!hidden_row(row, hidden)) seen.push_back(row);
  }
  return seen;
}

}  // namespace

std::vector<DepthChange> opening_view(const BookWalk& book, int rows, const HiddenVenues& hidden) {
  std::vector<DepthChange> out;
  for (const Side side : {Side::bid, Side::ask}) {
    const auto list = seen_rows(book.rows(side), hidden);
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
  // The change goes out first, since the second position counts with it applied. With rows at 3,
  // an insert at 1 that leaves 4 rows has pushed the old third row to 3, so a delete at 3 follows.
  if (change.operation == Operation::insert && side_after.size() > last) {
    out.push_back({rows, Operation::remove, change.side, side_after[last]});
  } else if (change.operation == Operation::remove && side_after.size() >= last) {
    // With rows at 3, a delete that leaves 3 rows has moved an unseen one up to 2, and it is
    // inserted there.
    out.push_back({rows - 1, Operation::insert, change.side, side_after[last - 1]});
  }
  return out;
}

std::vector<DepthChange> view_of_change(const DepthChange& change,
                                        const std::vector<DepthRow>& side_after, int rows,
                                        const HiddenVenues& hidden) {
  if (hidden.empty()) return view_of_change(change, side_after, rows);
  if (hidden_row(change.row, hidden)) return {};
  // Whether inserted, updated or removed, the row stood after the same rows above it, which
  // the change left as they were.
  DepthChange seen = change;
  // With one hidden row above it, a change at 2 is sent at 1.
  seen.position = static_cast<int>(std::count_if(
      side_after.begin(),
      side_after.begin() + std::min<std::size_t>(std::max(change.position, 0), side_after.size()),
      [&](const DepthRow& row) { return !hidden_row(row, hidden); }));
  return view_of_change(seen, seen_rows(side_after, hidden), rows);
}

}  // namespace quelmir::sim
