#pragma once

#include <cstdint>

#include "book_walk.hpp"

namespace quelmir::sim {

// A symbol's session so far, as a quote line shows it: the prior close, the open, the day's range,
// the last print and the volume. The session is already under way when the sim first hears of
// the symbol, so it opens with a morning's volume and range behind it; every trade of the walk
// then adds to it. Prices in cents on the grid's step, sizes and volume in shares or contracts.
class MarketDay {
 public:
  MarketDay(std::uint64_t seed, std::int64_t open_cents, const Grid& grid = {});

  void record(const Trade& trade);

  std::int64_t prior_close_cents() const { return prior_close_cents_; }
  std::int64_t open_cents() const { return open_cents_; }
  std::int64_t high_cents() const { return high_cents_; }
  std::int64_t low_cents() const { return low_cents_; }
  std::int64_t last_cents() const { return last_cents_; }
  std::int64_t last_size() const { return last_size_; }
  std::int64_t volume() const { return volume_; }
  // Prints recorded since the sim opened the day, not counting the morning before it.
  std::int64_t trades() const { return trades_; }
  // The volume-weighted average price of the day, in dollars.
  double vwap() const;

 private:
  std::int64_t prior_close_cents_;
  std::int64_t open_cents_;
  std::int64_t high_cents_;
  std::int64_t low_cents_;
  std::int64_t last_cents_;
  std::int64_t last_size_;
  std::int64_t volume_;
  double notional_cents_;  // price times size summed over the day
  std::int64_t trades_ = 0;
};

}  // namespace quelmir::sim
