// How long a depth row takes to reach the page, less the shell: the real feed start,
// subscription and depth forwarding tasks, timed from a row's arrival at the client's socket
// (through a relay that notes arrivals) to the emission of the first snapshot that holds it.
// The shell then delivers events at most twenty times a second, which adds up to 1/20 s more
// before the page has the snapshot; that bound is the shell's and is not measured here.
//
//   quelmir-page-latency --port 4002 --symbol AAPL --count 1000 [--skip 100] [--timeout 120]
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/ip/address.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <quelmir/runtime/runtime.hpp>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "events.hpp"
#include "feed.hpp"
#include "latency/arrival_relay.hpp"
#include "latency/latency_summary.hpp"
#include "payloads.hpp"

namespace {

using quelmir::bench::ArrivalRelay;
using Clock = ArrivalRelay::Clock;

struct Snapshot {
  Clock::time_point emitted;
  std::uint64_t update_count = 0;
};

// Notes when each depth snapshot leaves the forwarding task, and how many updates it holds.
class SnapshotRecorder final : public quelmir::app::AppHandle {
 public:
  void emit(std::string_view event, const quelmir::app::Json& payload) override {
    if (event != quelmir::app::kDepthUpdateEvent) return;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    snapshots_.push_back({now, payload.at("update_count").get<std::uint64_t>()});
    changed_.notify_all();
  }
  void set_title(std::string_view, std::string_view) override {}
  void set_always_on_top(std::string_view, bool, Done done) override { done({}); }
  void close_window(std::string_view, Done done) override { done({}); }

  // The snapshots once one holds `updates` updates, or those there are after `timeout`.
  std::vector<Snapshot> wait_for(std::uint64_t updates, Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] {
      return !snapshots_.empty() && snapshots_.back().update_count >= updates;
    });
    return snapshots_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Snapshot> snapshots_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Time from a depth row's arrival to the emission of its snapshot"};
  std::string host = "127.0.0.1", symbol = "AAPL";
  std::uint16_t port = 4002;
  std::uint64_t count = 1000, skip = 100;
  double timeout = 120;
  cli.add_option("--host", host, "gateway address")->capture_default_str();
  cli.add_option("--port", port)->capture_default_str();
  cli.add_option("--symbol", symbol)->capture_default_str();
  cli.add_option("--count", count, "rows to time")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cli.add_option("--skip", skip, "rows left out at the start")->capture_default_str();
  cli.add_option("--timeout", timeout, "seconds to wait for the rows")->capture_default_str();
  CLI11_PARSE(cli, argc, argv);

  std::error_code bad_address;
  const auto gateway = asio::ip::make_address(host, bad_address);
  if (bad_address) {
    fmt::print(stderr, "quelmir-page-latency: --host must be an IP address\n");
    return 1;
  }
  ArrivalRelay relay({gateway, port});
  quelmir::Args args;
  args.host = "127.0.0.1";
  args.port = relay.port();

  quelmir::runtime::Runtime runtime;
  auto app = std::make_shared<SnapshotRecorder>();
  auto state = std::make_shared<quelmir::app::AppState>(args);
  auto started = asio::co_spawn(runtime.executor(), quelmir::app::connect_inner(app, state, symbol),
                                asio::use_future)
                     .get();
  if (!started) {
    fmt::print(stderr, "quelmir-page-latency: {}\n", started.error().message);
    return 1;
  }
  const auto snapshots = app->wait_for(skip + count, std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(timeout)));
  asio::co_spawn(runtime.executor(), quelmir::app::disconnect_inner(state), asio::use_future).get();

  // Row n (from 0) is in the first snapshot whose count of updates exceeds n.
  std::vector<std::chrono::nanoseconds> latencies;
  for (std::uint64_t n = skip; n < skip + count; ++n) {
    const auto holding = std::partition_point(
        snapshots.begin(), snapshots.end(), [n](const Snapshot& s) { return s.update_count <= n; });
    const auto arrived = relay.arrival(n);
    if (holding == snapshots.end() || !arrived) break;
    latencies.push_back(holding->emitted - *arrived);
  }
  if (latencies.size() < count) {
    fmt::print(stderr, "quelmir-page-latency: only {} of {} rows shown within {} s\n",
               latencies.size(), count, timeout);
    return 1;
  }
  fmt::print("socket -> snapshot emitted, {}\n",
             quelmir::bench::describe(quelmir::bench::summarize(std::move(latencies))));
  fmt::print("to the page: add at most 1/20 s (50 ms), the shell's pace of delivery\n");
  return 0;
}
