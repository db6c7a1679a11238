#pragma once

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
  std::int64_t size = 0;  // shares, whole round lots
  std::string_view exchange;

  friend bool operator==(const DepthRow&, const DepthRow&) = default;
};

// One change to a side, keyed by position: an insert fills a free position, an update replaces
// the row at an occupied one, a delete empties it (and carries the row it removed).
struct DepthChange {
  int position = 0;
  Operation operation = Operation::insert;
  Side side = Side::bid;
  DepthRow row;
};

struct Trade {
  std::int64_t price_cents = 0;
  std::int64_t size = 0;
  std::string_view exchange;
};

struct Step {
  DepthChange change;
  std::optional<Trade> trade;  // about one step in twenty prints a trade, when both sides quote
};

// A SMART depth book that wanders around a start price: per side at most `rows` rows, each held
// by one exchange at its own position, prices on a one-cent grid, sizes in round lots. The
// positions are slots, not ranks: a receiver that stores each row under its position (insert and
// update put it there, delete removes it) holds exactly rows(). Every bid stays below every ask.
// The same seed gives the same steps.
class BookWalk {
 public:
  BookWalk(std::uint64_t seed, std::int64_t start_price_cents, int rows);

  Step step();

  // Forgets every row without telling anyone: the caller has told the receiver to empty its book.
  void clear();
  // Changes the row limit; rows at positions beyond it are forgotten the same way.
  void set_capacity(int rows);

  int capacity() const { return capacity_; }
  const std::vector<std::optional<DepthRow>>& rows(Side side) const {
    return side == Side::bid ? bids_ : asks_;
  }
  std::optional<std::int64_t> best(Side side) const;

 private:
  std::vector<std::optional<DepthRow>>& side_rows(Side side) {
    return side == Side::bid ? bids_ : asks_;
  }
  std::optional<DepthChange> remove_crossed();
  void drift();
  DepthChange insert(Side side);
  DepthChange update(Side side);
  DepthChange remove(Side side);
  std::optional<Trade> maybe_trade();

  std::int64_t price_for(Side side, std::int64_t ticks_away) const;
  bool in_band(Side side, std::int64_t price_cents) const;
  int pick_position(Side side, bool occupied);
  std::int64_t round_lot(int max_lots);
  std::string_view pick_exchange();

  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  double unit() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  std::mt19937_64 rng_;
  std::int64_t start_cents_;
  // Bids are priced at or below it, asks above it; moving it is how the market drifts.
  std::int64_t bid_ceiling_;
  int capacity_;
  std::vector<std::optional<DepthRow>> bids_;
  std::vector<std::optional<DepthRow>> asks_;
  std::vector<int> scratch_;
};

}  // namespace quelmir::sim
