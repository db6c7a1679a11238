#include "market.hpp"

#include <algorithm>

namespace quelmir::sim {

namespace {

// A subscription's rows are this fraction of the book at most, so that a walk near its low end
// still fills them.
constexpr int kDepthPerRow = 2;
constexpr int kOpeningRows = 10;
// A block is due every 15 to 45 s at the default 20 steps a second, and goes out with the next
// trade: always at least one within a minute.
constexpr std::int64_t kFewestStepsToBlock = 300;
constexpr std::int64_t kMostStepsToBlock = 900;
// In lots: 10 to 60 times the median print of one to three lots.
constexpr std::int64_t kFewestBlockLots = 30;
constexpr std::int64_t kMostBlockLots = 60;

}  // namespace

Market::Market(std::uint64_t seed, std::int64_t start_price_cents, int venues_per_price, Grid grid)
    : walk_(seed, start_price_cents, 1, venues_per_price, grid),
      rng_(seed ^ 0x9e3779b97f4a7c15ULL),
      steps_to_block_(steps_to_next_block()),
      day_(seed, start_price_cents, grid) {
  reserve(kOpeningRows);
}

std::vector<DepthChange> Market::reserve(int rows) {
  return walk_.deepen(std::max(rows, 1) * kDepthPerRow);
}

Step Market::step() {
  auto out = walk_.step();
  if (halt_ != HaltKind::none) out.trade.reset();
  if (steps_to_block_ > 0) --steps_to_block_;
  if (out.trade && steps_to_block_ == 0) {
    const auto span = static_cast<std::uint64_t>(kMostBlockLots - kFewestBlockLots + 1);
    out.trade->size =
        (kFewestBlockLots + static_cast<std::int64_t>(rng_() % span)) * walk_.grid().lot;
    steps_to_block_ = steps_to_next_block();
  }
  if (out.trade) day_.record(*out.trade);
  return out;
}

std::int64_t Market::steps_to_next_block() {
  const auto span = static_cast<std::uint64_t>(kMostStepsToBlock - kFewestStepsToBlock + 1);
  return kFewestStepsToBlock + static_cast<std::int64_t>(rng_() % span);
}

}  // namespace quelmir::sim
