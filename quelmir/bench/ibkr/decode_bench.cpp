// The client's hot path for depth: socket bytes -> frame reader -> MARKET_DEPTH_L2 record ->
// DepthUpdate, in messages per second. The bytes arrive in chunks the size of a TCP segment
// or of a large socket read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "quelmir/book/orderstack.hpp"
#include "quelmir/ibkr/codec/codec.hpp"

namespace codec = quelmir::ibkr::codec;

namespace {

constexpr int kVersion = 176;
constexpr int kFrames = 10'000;

std::string depth_stream() {
  static const char* const kVenues[] = {"ARCA", "NSDQ", "DRCTEDGE", "BATS", "IEX", "MEMX"};
  std::string bytes;
  for (int i = 0; i < kFrames; ++i) {
    codec::MarketDepthL2 m;
    m.req_id = 7;
    m.position = i % 20;
    m.market_maker = kVenues[i % 6];
    m.operation = i % 3;
    m.side = i % 2;
    m.price = 187.25 + (i % 40) * 0.01;
    m.size = 100 * (1 + i % 9);
    m.is_smart_depth = true;
    bytes += codec::encode_server_message(m, kVersion);
  }
  return bytes;
}

// A stand-in for the client's mapping of an L2 row onto the book's record, so the benchmark
// pays for the same copies the live path does.
quelmir::DepthUpdate to_update(codec::MarketDepthL2&& m) {
  quelmir::DepthUpdate u;
  u.position = m.position;
  u.operation = m.operation == 0   ? quelmir::DepthOperation::Insert
                : m.operation == 2 ? quelmir::DepthOperation::Delete
                                   : quelmir::DepthOperation::Update;
  u.side = m.side == 1 ? quelmir::BookSide::Bid : quelmir::BookSide::Ask;
  u.price = m.price;
  u.size = std::isnan(m.size) ? 0 : static_cast<std::int64_t>(std::trunc(m.size));
  u.market_maker = std::move(m.market_maker);
  return u;
}

void BM_DecodeDepthL2(benchmark::State& state) {
  const std::string bytes = depth_stream();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::int64_t messages = 0;
  for (auto _ : state) {
    codec::FrameReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      reader.feed(std::string_view(bytes).substr(at, chunk));
      for (;;) {
        auto frame = reader.next();
        if (!frame.ok() || !*frame) break;
        auto message = codec::decode_server_message(**frame, kVersion);
        if (!message.ok()) {
          state.SkipWithError(message.error().message.c_str());
          return;
        }
        auto update = to_update(std::get<codec::MarketDepthL2>(std::move(*message)));
        benchmark::DoNotOptimize(update);
        ++messages;
      }
    }
  }
  state.SetItemsProcessed(messages);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(BM_DecodeDepthL2)->Arg(1460)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
