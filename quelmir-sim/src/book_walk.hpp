#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace quelmir::sim {

// Side and operation codes as the wire carries them.
enum class Side : int { ask = 0, bid = 1 };
enum class Operation : int { insert = 0, update = 1, remove = 2 };

// The venues quoting in a SMART book.
std::span<const std::string_view> exchanges();

struct DepthRow {
  std::int64_t price_cents = 0;
  std::int64_t size = 0;  // shares in whole round lots, or contracts
  std::string_view exchange;

  friend bool operator==(const DepthRow&, const DepthRow&) = default;
};

// One change to a side, in the broker's list terms: an insert puts the row at its position and
// moves the rows from there on down by one, an update replaces the row at its position, a delete
// removes that row (and carries it) and moves the rows below it up by one.
struct DepthChange {
  int position = 0;
  Operation operation = Operation::insert;
  Side side = Side::bid;
  DepthRow row;
};

// Applies `change` to one side's list. False, and the list unchanged, when the position does not
// fit the list: an insert beyond its end, an update or delete at or beyond it, or below 0.
bool apply_change(std::vector<DepthRow>& rows, const DepthChange& change);

struct Trade {
  std::int64_t price_cents = 0;
  std::int64_t size = 0;
  std::string_view exchange;
};

// How an instrument's book is priced and sized. The default is a US stock's SMART book; a future's
// is one exchange's, one row per price on the contract's step.
struct Grid {
  std::int64_t tick_cents = 1;
  std::int64_t lot = 100;  // a size is a whole number of these
  std::int64_t fewest_row_lots = 1;
  int most_extra_row_lots = 20;
  // Empty: the SMART venues quote the book. Otherwise the one exchange that does, which quotes
  // each price once, with the size of every order there.
  std::string_view venue;

  bool by_price() const { return !venue.empty(); }
};

struct Step {
  DepthChange change;
  std::optional<Trade> trade;  // about one step in twenty prints a trade, when both sides quote
};

// A SMART depth book that wanders around a start price, told the way the broker tells it: each
// side is a list in price order (bids falling, asks rising), one row per exchange quote, prices on
// the grid's step (a cent for a stock), sizes in its lots. A new best price is an insert at 0 that
// pushes the others down, a quote that goes away is a delete wherever it stands, and a side that an
// insert took one past `rows` rows is trimmed by a delete at its end on the next step. A receiver
// that applies each change with apply_change() holds exactly rows() after every step. Every bid
// stays below every ask. The same seed gives the same steps.
//
// With `venues_per_price` above 1, each price is quoted by up to that many different venues, and
// a price that lost one gets it back first: a level is then that many rows, as on a busy stock.
//
// An exchange's book (a grid with its venue) is a liquid future's: every step from the touch out
// holds orders, to `rows` levels a side, and the spread is one step but for the moment after a
// touch was taken. Its levels change only at the ends: the touch taken (a delete at 0), a new best
// inside the spread (an insert at 0, the far level then trimmed), a level appearing at the far end;
// in between only sizes change.
class BookWalk {
 public:
  BookWalk(std::uint64_t seed, std::int64_t start_price_cents, int rows, int venues_per_price = 1,
           Grid grid = {});

  const Grid& grid() const { return grid_; }

  Step step();

  // Raises the row limit to `rows` (never lowers it) and fills each side at once to where the walk
  // hovers, with quotes further out than any it holds: the inserts, each at its side's end.
  std::vector<DepthChange> deepen(int rows);
  // Applies a change that did not come from the walk (a scripted one); false as apply_change().
  bool apply(const DepthChange& change) { return apply_change(side_rows(change.side), change); }

  int capacity() const { return capacity_; }
  const std::vector<DepthRow>& rows(Side side) const { return side == Side::bid ? bids_ : asks_; }
  std::optional<std::int64_t> best(Side side) const;
  // The shares quoted at the side's best price, summed over the venues quoting it.
  std::int64_t size_at_best(Side side) const;

 private:
  std::vector<DepthRow>& side_rows(Side side) { return side == Side::bid ? bids_ : asks_; }
  DepthChange step_levels();
  std::optional<DepthChange> mend_levels();
  std::optional<DepthChange> mend_side(Side side);
  DepthChange new_inside(Side side);
  DepthChange take_touch();
  DepthChange resize_level(Side side);
  std::int64_t spread_steps() const;
  double pull_back() const;
  std::optional<DepthChange> remove_crossed();
  std::optional<DepthChange> trim_overfull();
  DepthChange applied(DepthChange change);
  int hover_rows() const {
    return grid_.by_price() ? capacity_ : std::max(1, (capacity_ * 3 + 3) / 4);
  }
  std::optional<DepthChange> append(Side side);
  void drift();
  DepthChange insert(Side side);
  std::optional<DepthChange> fill_level(Side side);
  std::optional<std::int64_t> first_short_level(Side side, bool with_last) const;
  bool short_level(Side side) const;
  DepthChange join(Side side, DepthRow row);
  DepthChange update(Side side);
  DepthChange remove(Side side);
  std::optional<Trade> maybe_trade();

  std::int64_t price_for(Side side, std::int64_t steps_away) const;
  bool in_band(Side side, std::int64_t price_cents) const;
  int pick_row(Side side);
  std::int64_t row_size();
  std::int64_t trade_size();
  std::string_view pick_exchange();
  std::vector<std::string_view> venues_at(Side side, std::int64_t price_cents) const;
  std::string_view pick_exchange_besides(const std::vector<std::string_view>& taken);

  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  double unit() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  std::mt19937_64 rng_;
  Grid grid_;
  std::int64_t start_cents_;
  // Bids are priced at or below it, asks above it; moving it is how the market drifts.
  std::int64_t bid_ceiling_;
  int capacity_;
  int venues_per_price_;
  std::vector<DepthRow> bids_;
  std::vector<DepthRow> asks_;
};

}  // namespace quelmir::sim
