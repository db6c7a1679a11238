#include "market_day.hpp"

#include <algorithm>
#include <random>

namespace quelmir::sim {

namespace {

// A morning of a liquid stock: half a million to three million shares (five to thirty thousand
// lots), a range of up to one per cent either side of the open, and a prior close within two per
// cent of it.
constexpr std::int64_t kFewestMorningLots = 5'000;
constexpr std::int64_t kMostMorningLots = 30'000;
constexpr std::int64_t kRangeBasisPoints = 100;
constexpr std::int64_t kGapBasisPoints = 200;

std::int64_t up_to(std::mt19937_64& rng, std::int64_t most) {
  return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(most + 1));
}

}  // namespace

MarketDay::MarketDay(std::uint64_t seed, std::int64_t open_cents, const Grid& grid)
    : open_cents_(open_cents) {
  // A generator of its own, so that the walk and its blocks keep the streams of their seed.
  std::mt19937_64 rng(seed ^ 0xd1b54a32d192ed03ULL);
  const auto share = [open_cents, step = grid.tick_cents](std::int64_t basis_points) {
    return open_cents * basis_points / 10'000 / step * step;
  };
  prior_close_cents_ = open_cents + share(up_to(rng, 2 * kGapBasisPoints) - kGapBasisPoints);
  high_cents_ = open_cents + share(up_to(rng, kRangeBasisPoints));
  low_cents_ =
      std::max<std::int64_t>(grid.tick_cents, open_cents - share(up_to(rng, kRangeBasisPoints)));
  last_cents_ = open_cents;
  last_size_ = grid.lot;
  volume_ = (kFewestMorningLots + up_to(rng, kMostMorningLots - kFewestMorningLots)) * grid.lot;
  notional_cents_ = static_cast<double>(volume_) * static_cast<double>(open_cents);
}

void MarketDay::record(const Trade& trade) {
  high_cents_ = std::max(high_cents_, trade.price_cents);
  low_cents_ = std::min(low_cents_, trade.price_cents);
  last_cents_ = trade.price_cents;
  last_size_ = trade.size;
  volume_ += trade.size;
  notional_cents_ += static_cast<double>(trade.price_cents) * static_cast<double>(trade.size);
  ++trades_;
}

double MarketDay::vwap() const {
  return volume_ > 0 ? notional_cents_ / static_cast<double>(volume_) / 100 : 0;
}

}  // namespace quelmir::sim
