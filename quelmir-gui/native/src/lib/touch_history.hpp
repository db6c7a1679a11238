#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>

namespace quelmir::app {

// The book's best prices at one moment of its connection.
struct BestPrices {
  std::optional<double> bid;
  std::optional<double> ask;

  friend bool operator==(const BestPrices&, const BestPrices&) = default;
};

// "10.01 x 10.02", "none" for a side without a price.
std::ostream& operator<<(std::ostream& out, const BestPrices& touch);

// The book's touch after each depth row that moved it, by the row's number on its connection
// (SocketOrder::depth_rows), so that a trade is weighed against the touch as the rows before it
// on the socket left it, whether the depth task is behind the trade task or ahead of it. Kept by
// the depth task; not thread-safe.
class TouchHistory {
 public:
  // A trade task more than this many touch changes behind the depth task classifies without
  // the touch: a bound on memory for a trade stream that has stalled.
  static constexpr std::size_t kMaxChanges = 4096;

  // The book stood at `touch` after row `depth_rows` (numbers never go back; a reset the client
  // made up carries no number and counts as the last row's). Later words for the same row win.
  void record(std::uint64_t depth_rows, BestPrices touch);
  // The number of the last row recorded: every row up to it has been applied.
  std::uint64_t applied() const { return applied_; }
  // The touch as the rows up to `depth_rows` left it (the latest one when the rows after
  // applied() are not in yet); none when the history no longer reaches back that far.
  std::optional<BestPrices> as_of(std::uint64_t depth_rows) const;

 private:
  struct Change {
    std::uint64_t depth_rows = 0;
    BestPrices touch;
  };

  std::deque<Change> changes_;  // oldest first
  std::uint64_t applied_ = 0;
  bool forgot_ = false;  // changes were dropped from the front: before them nothing is known
};

}  // namespace quelmir::app
