#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "book_walk.hpp"
#include "halt.hpp"
#include "market_day.hpp"

namespace quelmir::sim {

// One symbol's market, shared by every subscription to it: a book that opens already full, kept
// deeper than any subscription's rows so that each finds its rows filled, as on a gateway. Its
// trades print at the touch or inside the spread, and now and then one is a block many times the
// usual size. Sans-I/O: each step() is one change to the book and perhaps a trade.
class Market {
 public:
  Market(std::uint64_t seed, std::int64_t start_price_cents, int venues_per_price, Grid grid = {});

  // Makes the book deep enough for a subscription of `rows` rows a side; the rows this adds, all
  // beyond the rows the book held, for whoever follows it.
  std::vector<DepthChange> reserve(int rows);
  // While halted the book still moves but nothing prints.
  Step step();

  void set_halt(HaltKind kind) { halt_ = kind; }
  HaltKind halt() const { return halt_; }

  const BookWalk& book() const { return walk_; }
  const MarketDay& day() const { return day_; }

 private:
  std::int64_t steps_to_next_block();

  BookWalk walk_;
  std::mt19937_64 rng_;  // blocks only, so that the walk's stream stays that of its seed
  std::int64_t steps_to_block_;
  MarketDay day_;
  HaltKind halt_ = HaltKind::none;
};

}  // namespace quelmir::sim
