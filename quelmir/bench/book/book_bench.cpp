// Cost of the two things the depth task does with the book: apply one broker update, and
// take one snapshot (both sides aggregated to the deepest display depth, plus best prices).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "quelmir/book/orderstack.hpp"

namespace {

using quelmir::BookSide;
using quelmir::DepthOperation;
using quelmir::DepthUpdate;
using quelmir::Orderstack;

constexpr std::int32_t kRowsPerSide = 55;
constexpr std::uint64_t kDisplayDepth = 50;
const std::vector<std::string> kExchanges = {"NSDQ", "ARCA", "EDGX", "BATS", "IEX",
                                             "MEMX", "NYSE", "BYX",  "EDGA", "PSX"};

// Rows of a side lie on a cent grid stepping away from the touch, two or three rows per
// price, the way SMART depth from several venues looks.
double price_of(BookSide side, std::int32_t position, int jitter) {
  const int ticks = position * 2 / 5 + jitter;
  return side == BookSide::Bid ? 25.00 - 0.01 * ticks : 25.01 + 0.01 * ticks;
}

class UpdateStream {
 public:
  explicit UpdateStream(std::uint64_t seed) : random_(seed) {}

  DepthUpdate row(BookSide side, std::int32_t position, DepthOperation operation) {
    return DepthUpdate{position,
                       operation,
                       side,
                       price_of(side, position, pick(0, 1)),
                       100 * pick(1, 50),
                       kExchanges[static_cast<std::size_t>(pick(0, 9))]};
  }

  // Mostly size changes, with a steady churn of rows leaving and arriving.
  DepthUpdate next() {
    const BookSide side = pick(0, 1) == 0 ? BookSide::Bid : BookSide::Ask;
    const std::int32_t position = pick(0, kRowsPerSide - 1);
    const int roll = pick(0, 99);
    if (roll < 70) return row(side, position, DepthOperation::Update);
    if (roll < 85) return row(side, position, DepthOperation::Insert);
    return DepthUpdate{position, DepthOperation::Delete, side, 0, 0, ""};
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::mt19937_64 random_;
};

Orderstack full_book(UpdateStream& stream) {
  Orderstack book("ABAT", kRowsPerSide);
  for (std::int32_t position = 0; position < kRowsPerSide; ++position) {
    book.apply_update(stream.row(BookSide::Bid, position, DepthOperation::Insert));
    book.apply_update(stream.row(BookSide::Ask, position, DepthOperation::Insert));
  }
  return book;
}

void BM_ApplyUpdate(benchmark::State& state) {
  UpdateStream stream(20261215);
  Orderstack book = full_book(stream);
  std::vector<DepthUpdate> updates;
  for (int i = 0; i < 1 << 16; ++i) updates.push_back(stream.next());

  // Copying the update is part of the cost: the depth task hands over a fresh record each
  // time, and apply_update takes its market-maker text.
  std::size_t next = 0;
  for (auto _ : state) {
    book.apply_update(updates[next]);
    next = (next + 1) & (updates.size() - 1);
  }
  benchmark::DoNotOptimize(book.update_count);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyUpdate);

void BM_Snapshot(benchmark::State& state) {
  UpdateStream stream(20261215);
  const Orderstack book = full_book(stream);
  for (auto _ : state) {
    auto bids = Orderstack::aggregate(book.bids, kDisplayDepth, true);
    auto asks = Orderstack::aggregate(book.asks, kDisplayDepth, false);
    auto best_bid = book.best_bid();
    auto best_ask = book.best_ask();
    benchmark::DoNotOptimize(bids);
    benchmark::DoNotOptimize(asks);
    benchmark::DoNotOptimize(best_bid);
    benchmark::DoNotOptimize(best_ask);
  }
  state.counters["bid_levels"] =
      static_cast<double>(Orderstack::aggregate(book.bids, kDisplayDepth, true).size());
  state.counters["ask_levels"] =
      static_cast<double>(Orderstack::aggregate(book.asks, kDisplayDepth, false).size());
}
BENCHMARK(BM_Snapshot);

}  // namespace

BENCHMARK_MAIN();
