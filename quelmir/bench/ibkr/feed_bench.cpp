// The whole socket-to-queue path of the depth feed: the real connect, the real depth
// subscription task and its queue. Two measures:
// - throughput: N records taken as fast as they come;
// - --latency: each row's time from its arrival at the client's socket to its receipt from the
//   depth queue, through a relay that notes the arrivals (latency/arrival_relay.hpp), against a
//   gateway that sends rows spaced apart (quelmir-sim --rate 200). The first --skip rows, the
//   book's opening burst among them, are not counted.
//
//   quelmir-feed-bench --host 127.0.0.1 --port 4002 --symbol AAPL --count 200000 [--rows 10]
//   quelmir-feed-bench --host 127.0.0.1 --port 4002 --symbol AAPL --count 1000 --latency
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "latency/arrival_relay.hpp"
#include "latency/latency_summary.hpp"
#include "quelmir/ibkr/connect.hpp"
#include "quelmir/ibkr/depth_feed.hpp"
#include "quelmir/runtime/runtime.hpp"

namespace {

using quelmir::bench::ArrivalRelay;
using Clock = std::chrono::steady_clock;

struct Measurement {
  std::uint64_t updates = 0;
  double seconds = 0;
  std::vector<std::chrono::nanoseconds> latencies;
  std::string error;
};

Measurement failed(std::string error) {
  Measurement m;
  m.error = std::move(error);
  return m;
}

asio::awaitable<quelmir::Result<quelmir::runtime::QueueReceiver<quelmir::DepthUpdate>>> open_depth(
    asio::any_io_executor executor, quelmir::Args args, std::string symbol) {
  const quelmir::ibkr::GatewayTarget target{args.host, args.port, args.client_id};
  auto client = co_await quelmir::ibkr::connect(executor, target);
  if (!client) co_return client.error();
  // Named: GCC 12 destroys aggregate temporaries beside co_await twice.
  quelmir::ibkr::Instrument stock = quelmir::ibkr::stock_instrument(std::move(symbol));
  co_return co_await quelmir::ibkr::subscribe_depth(*client, std::move(stock), args.ibkr_rows);
}

asio::awaitable<Measurement> measure_throughput(asio::any_io_executor executor, quelmir::Args args,
                                                std::string symbol, std::uint64_t count) {
  auto updates = co_await open_depth(executor, args, symbol);
  if (!updates) co_return failed(updates.error().message);

  // The clock starts once the request is on its way; connecting is not counted.
  const auto started = Clock::now();
  std::uint64_t taken = 0;
  // The count is tested before the await, never beside it: GCC 12 would await one record more
  // than asked (tools/gcc12-coawait-loop).
  while (taken < count) {
    if (!co_await updates->receive()) break;
    ++taken;
  }
  const std::chrono::duration<double> elapsed = Clock::now() - started;
  Measurement m;
  m.updates = taken;
  m.seconds = elapsed.count();
  co_return m;
}

asio::awaitable<Measurement> measure_latency(asio::any_io_executor executor, quelmir::Args args,
                                             std::string symbol, std::uint64_t count,
                                             std::uint64_t skip, const ArrivalRelay& relay) {
  auto updates = co_await open_depth(executor, args, symbol);
  if (!updates) co_return failed(updates.error().message);

  Measurement m;
  m.latencies.reserve(count);
  for (std::uint64_t n = 0; n < skip + count; ++n) {
    if (!co_await updates->receive()) break;
    const auto received = Clock::now();
    const auto arrived = relay.arrival(n);
    if (!arrived) {
      co_return failed(fmt::format("record {} left the queue without a depth row at the relay", n));
    }
    if (n >= skip) m.latencies.push_back(received - *arrived);
  }
  m.updates = m.latencies.size();
  co_return m;
}

Measurement run(asio::awaitable<Measurement> measure, asio::any_io_executor executor) {
  std::promise<Measurement> done;
  auto result = done.get_future();
  asio::co_spawn(executor, std::move(measure), [&done](std::exception_ptr error, Measurement m) {
    if (error) {
      done.set_exception(error);
    } else {
      done.set_value(std::move(m));
    }
  });
  return result.get();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Depth updates through the client and the depth subscription task"};
  quelmir::Args args;
  std::string symbol;
  std::uint64_t count = 0;
  std::uint16_t port = 0;
  bool latency = false;
  std::uint64_t skip = 100;
  app.add_option("--host", args.host, "gateway host")->required();
  app.add_option("--port", port, "gateway port")->required();
  app.add_option("--symbol", symbol, "stock symbol")->required();
  app.add_option("--count", count, "depth updates to take (to time, with --latency)")
      ->required()
      ->check(CLI::PositiveNumber);
  app.add_option("--rows", args.ibkr_rows, "depth rows to request")->capture_default_str();
  app.add_flag("--latency", latency,
               "time each row from the socket to the depth queue instead of the throughput");
  app.add_option("--skip", skip, "with --latency: rows left out at the start")
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  args.port = port;

  quelmir::runtime::Runtime runtime;
  Measurement m;
  if (latency) {
    std::error_code bad_address;
    const auto gateway = asio::ip::make_address(args.host, bad_address);
    if (bad_address) {
      fmt::print(stderr, "quelmir-feed-bench: --latency needs an IP address as --host\n");
      return 1;
    }
    ArrivalRelay relay({gateway, port});
    quelmir::Args through_relay = args;
    through_relay.host = "127.0.0.1";
    through_relay.port = relay.port();
    m = run(measure_latency(runtime.executor(), through_relay, symbol, count, skip, relay),
            runtime.executor());
  } else {
    m = run(measure_throughput(runtime.executor(), args, symbol, count), runtime.executor());
  }
  if (!m.error.empty()) {
    fmt::print(stderr, "quelmir-feed-bench: {}\n", m.error);
    return 1;
  }
  if (m.updates < count) {
    fmt::print(stderr, "quelmir-feed-bench: the stream ended after {} updates\n", m.updates);
    return 1;
  }
  if (latency) {
    fmt::print("socket -> depth queue, {}\n",
               quelmir::bench::describe(quelmir::bench::summarize(std::move(m.latencies))));
  } else {
    fmt::print("{} updates in {:.3f} s = {:.0f} updates/s\n", m.updates, m.seconds,
               static_cast<double>(m.updates) / m.seconds);
  }
  return 0;
}
