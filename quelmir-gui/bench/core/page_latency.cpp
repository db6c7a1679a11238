// How long a depth row takes to reach the page, less the shell: the real feed start,
// subscription and depth forwarding tasks, timed from a row's arrival at the client's socket
// (through a relay that notes arrivals) to the emission of the first snapshot that holds it.
// With --trades, how long a trade takes to reach the page, the shell's pace included: the same
// tasks, and every event through the shell's stream to the GTK thread on a bare main loop, timed
// from a trade's arrival at the socket to the call that hands it to the page (the page's own
// time after that is not counted).
//
//   quelmir-page-latency --port 4002 --symbol AAPL --count 1000 [--skip 100] [--timeout 120]
//   quelmir-page-latency --port 4002 --trades --count 200 [--skip 10]
#include <fmt/format.h>
#include <glib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/ip/address.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <quelmir/runtime/runtime.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app_state.hpp"
#include "events.hpp"
#include "feed.hpp"
#include "latency/arrival_relay.hpp"
#include "latency/latency_summary.hpp"
#include "page_bridge.hpp"
#include "payloads.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_event_stream.hpp"

namespace {

using quelmir::bench::ArrivalRelay;
using Clock = ArrivalRelay::Clock;

// An application handle that notes, under its own lock, something about each event it is given,
// and can be waited on until a condition on what it noted holds.
template <typename Noted>
class Recorder : public quelmir::app::AppHandle {
 public:
  void set_title(std::string_view, std::string_view) override {}
  void set_always_on_top(std::string_view, bool, Done done) override { done({}); }
  void close_window(std::string_view, Done done) override { done({}); }

  // What was noted once `done` holds of it, or what there is after `timeout`.
  Noted wait_for(const std::function<bool(const Noted&)>& done, Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return done(noted_); });
    return noted_;
  }

 protected:
  void note(const std::function<void(Noted&)>& change) {
    std::lock_guard lock(mutex_);
    change(noted_);
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Noted noted_;
};

struct Snapshot {
  Clock::time_point emitted;
  std::uint64_t update_count = 0;
};

// Notes when each depth snapshot leaves the forwarding task, and how many updates it holds.
class SnapshotRecorder final : public Recorder<std::vector<Snapshot>> {
 public:
  void emit(std::string_view event, quelmir::app::FeedNumber,
            const quelmir::app::Json& payload) override {
    if (event != quelmir::app::kDepthUpdateEvent) return;
    const auto now = Clock::now();
    const auto updates = payload.at("update_count").get<std::uint64_t>();
    note([&](std::vector<Snapshot>& snapshots) { snapshots.push_back({now, updates}); });
  }
};

struct Deliveries {
  std::vector<Clock::time_point> trades;  // when the n-th trade was handed to the page
  std::size_t calls = 0;                  // deliveries that carried anything
};

// Sends every event through the shell's stream to the GTK thread and notes, there, when each
// trade is handed on to the page.
class TapeRecorder final : public Recorder<Deliveries> {
 public:
  void emit(std::string_view event, quelmir::app::FeedNumber feed,
            const quelmir::app::Json& payload) override {
    stream_.add(event, feed, quelmir::app::event_dispatch_entry(event, feed, payload));
  }

 private:
  void delivered(const std::vector<std::string>& events) {
    const auto now = Clock::now();
    const std::string trade = fmt::format("[\"{}\"", quelmir::app::kTradeUpdateEvent);
    note([&](Deliveries& noted) {
      noted.calls += 1;
      for (const std::string& e : events) {
        if (e.starts_with(trade)) noted.trades.push_back(now);
      }
    });
  }

  quelmir::shell::PageEventStream stream_{
      [this](const std::vector<std::string>& events) { delivered(events); }};
};

// Runs the feed for `symbol` through the relay while `wait` lasts, then stops it.
template <typename Wait>
quelmir::Result<void> with_feed(const ArrivalRelay& relay,
                                std::shared_ptr<quelmir::app::AppHandle> app,
                                const std::string& symbol, Wait wait) {
  quelmir::Args args;
  args.host = "127.0.0.1";
  args.port = relay.port();
  quelmir::runtime::Runtime runtime;
  auto state = std::make_shared<quelmir::app::AppState>(args);
  auto started =
      asio::co_spawn(runtime.executor(), quelmir::app::connect_inner(std::move(app), state, symbol),
                     asio::use_future)
          .get();
  if (!started) return started.error();
  wait();
  asio::co_spawn(runtime.executor(), quelmir::app::disconnect_inner(state), asio::use_future).get();
  return {};
}

struct Options {
  std::string symbol;
  std::uint64_t count = 0, skip = 0;
  Clock::duration timeout{};
};

// Row n (from 0) is in the first snapshot whose count of updates exceeds n.
quelmir::Result<std::vector<std::chrono::nanoseconds>> time_rows(const ArrivalRelay& relay,
                                                                 const Options& o) {
  auto app = std::make_shared<SnapshotRecorder>();
  std::vector<Snapshot> snapshots;
  auto ran = with_feed(relay, app, o.symbol, [&] {
    snapshots = app->wait_for(
        [&](const std::vector<Snapshot>& s) {
          return !s.empty() && s.back().update_count >= o.skip + o.count;
        },
        o.timeout);
  });
  if (!ran) return ran.error();
  std::vector<std::chrono::nanoseconds> latencies;
  for (std::uint64_t n = o.skip; n < o.skip + o.count; ++n) {
    const auto holding = std::partition_point(
        snapshots.begin(), snapshots.end(), [n](const Snapshot& s) { return s.update_count <= n; });
    const auto arrived = relay.arrival(n);
    if (holding == snapshots.end() || !arrived) break;
    latencies.push_back(holding->emitted - *arrived);
  }
  return latencies;
}

// Trades reach the page in the order they arrived, so the n-th handed on is the n-th that came.
// The GTK thread's loop runs here, on the main thread, while a worker runs the feed.
quelmir::Result<std::vector<std::chrono::nanoseconds>> time_trades(const ArrivalRelay& relay,
                                                                   const Options& o,
                                                                   double& calls_per_second) {
  auto app = std::make_shared<TapeRecorder>();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Deliveries deliveries;
  quelmir::Result<void> ran;
  Clock::duration ran_for{};
  std::thread feed([&] {
    ran = with_feed(relay, app, o.symbol, [&] {
      const auto began = Clock::now();
      deliveries = app->wait_for(
          [&](const Deliveries& d) { return d.trades.size() >= o.skip + o.count; }, o.timeout);
      ran_for = Clock::now() - began;
    });
    quelmir::shell::run_on_main_thread([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  feed.join();
  g_main_loop_unref(loop);
  if (!ran) return ran.error();
  calls_per_second =
      static_cast<double>(deliveries.calls) / std::chrono::duration<double>(ran_for).count();
  std::vector<std::chrono::nanoseconds> latencies;
  for (std::uint64_t n = o.skip; n < o.skip + o.count && n < deliveries.trades.size(); ++n) {
    const auto arrived = relay.trade_arrival(n);
    if (!arrived) break;
    latencies.push_back(deliveries.trades[n] - *arrived);
  }
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{
      "Time from a depth row's arrival to the emission of its snapshot, or from a "
      "trade's arrival to its delivery to the page"};
  std::string host = "127.0.0.1";
  std::uint16_t port = 4002;
  Options o{.symbol = "AAPL", .count = 1000, .skip = 100};
  double timeout = 120;
  bool trades = false;
  cli.add_option("--host", host, "gateway address")->capture_default_str();
  cli.add_option("--port", port)->capture_default_str();
  cli.add_option("--symbol", o.symbol)->capture_default_str();
  cli.add_option("--count", o.count, "rows (or trades) to time")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cli.add_option("--skip", o.skip, "rows (or trades) left out at the start")->capture_default_str();
  cli.add_option("--timeout", timeout, "seconds to wait for them")->capture_default_str();
  cli.add_flag("--trades", trades, "time trades to the page instead of rows to their snapshot");
  CLI11_PARSE(cli, argc, argv);
  o.timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));

  std::error_code bad_address;
  const auto gateway = asio::ip::make_address(host, bad_address);
  if (bad_address) {
    fmt::print(stderr, "quelmir-page-latency: --host must be an IP address\n");
    return 1;
  }
  ArrivalRelay relay({gateway, port});
  double calls_per_second = 0;
  auto latencies = trades ? time_trades(relay, o, calls_per_second) : time_rows(relay, o);
  if (!latencies) {
    fmt::print(stderr, "quelmir-page-latency: {}\n", latencies.error().message);
    return 1;
  }
  if (latencies->size() < o.count) {
    fmt::print(stderr, "quelmir-page-latency: only {} of {} {} shown within {} s\n",
               latencies->size(), o.count, trades ? "trades" : "rows", timeout);
    return 1;
  }
  const std::string summary =
      quelmir::bench::describe(quelmir::bench::summarize(std::move(*latencies)));
  if (trades) {
    fmt::print("socket -> trade handed to the page, {}\n", summary);
    fmt::print("deliveries to the page: {:.1f} a second\n", calls_per_second);
  } else {
    fmt::print("socket -> snapshot emitted, {}\n", summary);
    fmt::print("to the page: the shell hands a snapshot on at once (see --trades for its pace)\n");
  }
  return 0;
}
