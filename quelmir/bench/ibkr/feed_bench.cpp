// The whole socket-to-queue path of the depth feed: the real connect, the real depth
// subscription task and its queue, timed over N records taken as fast as they come.
//
//   quelmir-feed-bench --host 127.0.0.1 --port 4002 --symbol AAPL --count 200000 [--rows 10]
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <asio/co_spawn.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "quelmir/ibkr/connect.hpp"
#include "quelmir/ibkr/depth_feed.hpp"
#include "quelmir/runtime/runtime.hpp"

namespace {

struct Measurement {
  std::uint64_t updates = 0;
  double seconds = 0;
  std::string error;
};

asio::awaitable<Measurement> measure(asio::any_io_executor executor, quelmir::Args args,
                                     std::string symbol, std::uint64_t count) {
  auto client = co_await quelmir::ibkr::connect(executor, args);
  if (!client) co_return Measurement{0, 0, client.error().message};
  auto updates = co_await quelmir::ibkr::subscribe_depth(*client, symbol, args.ibkr_rows);
  client->reset();

  // The clock starts once the request is on its way; connecting is not counted.
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t taken = 0;
  // The count is tested before the await, never beside it: GCC 12 would await one record more
  // than asked (tools/gcc12-coawait-loop).
  while (taken < count) {
    if (!co_await updates.receive()) break;
    ++taken;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  co_return Measurement{taken, elapsed.count(), {}};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Depth updates per second through the client and the depth subscription task"};
  quelmir::Args args;
  std::string symbol;
  std::uint64_t count = 0;
  app.add_option("--host", args.host, "gateway host")->required();
  app.add_option("--port", args.port, "gateway port")->required();
  app.add_option("--symbol", symbol, "stock symbol")->required();
  app.add_option("--count", count, "depth updates to take")->required()->check(CLI::PositiveNumber);
  app.add_option("--rows", args.ibkr_rows, "depth rows to request")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  quelmir::runtime::Runtime runtime;
  std::promise<Measurement> done;
  auto result = done.get_future();
  asio::co_spawn(runtime.executor(), measure(runtime.executor(), args, symbol, count),
                 [&done](std::exception_ptr error, Measurement m) {
                   if (error) {
                     done.set_exception(error);
                   } else {
                     done.set_value(std::move(m));
                   }
                 });
  const auto m = result.get();
  if (!m.error.empty()) {
    fmt::print(stderr, "quelmir-feed-bench: {}\n", m.error);
    return 1;
  }
  if (m.updates < count) {
    fmt::print(stderr, "quelmir-feed-bench: the stream ended after {} updates\n", m.updates);
    return 1;
  }
  fmt::print("{} updates in {:.3f} s = {:.0f} updates/s\n", m.updates, m.seconds,
             static_cast<double>(m.updates) / m.seconds);
  return 0;
}
