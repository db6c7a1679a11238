// The headless core of the application under a steady feed, without a window: the real feed
// start, subscription tasks and forwarding tasks against a gateway, with an application handle
// that turns each event into the JSON text the shell would send to the page. Prints the
// process's CPU time over the measured window, so the cost of the core at a given message rate
// can be told apart from the cost of drawing.
//
//   quelmir-core-load --port 4002 --symbol AAPL --seconds 60 [--warmup 5] [--threads 2]
#include <fmt/format.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <quelmir/runtime/runtime.hpp>
#include <string>
#include <thread>

#include "app_state.hpp"
#include "events.hpp"
#include "feed.hpp"
#include "payloads.hpp"

namespace {

using quelmir::app::AppHandle;

class CountingAppHandle final : public AppHandle {
 public:
  void emit(std::string_view event, quelmir::app::FeedNumber,
            const quelmir::app::Json& payload) override {
    // The shell's own work per event: the payload as text.
    bytes_ += quelmir::app::dump_json(payload).size();
    if (event == quelmir::app::kDepthUpdateEvent) {
      ++snapshots_;
      last_count_ = payload.at("update_count").get<std::uint64_t>();
    } else if (event == quelmir::app::kTradeUpdateEvent) {
      ++trades_;
    }
  }
  void set_title(std::string_view, std::string_view) override {}
  void set_always_on_top(std::string_view, bool, Done done) override { done({}); }
  void close_window(std::string_view, Done done) override { done({}); }

  std::uint64_t snapshots() const { return snapshots_; }
  std::uint64_t trades() const { return trades_; }
  std::uint64_t last_count() const { return last_count_; }
  std::uint64_t json_bytes() const { return bytes_; }

 private:
  std::atomic<std::uint64_t> bytes_{0}, snapshots_{0}, trades_{0}, last_count_{0};
};

struct CpuTime {
  double user = 0, system = 0;
};

CpuTime process_cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"CPU time of the application's headless core under a live feed"};
  std::string host = "127.0.0.1", symbol = "AAPL";
  std::uint16_t port = 4002;
  double seconds = 60, warmup = 5;
  std::size_t threads = quelmir::runtime::Runtime::default_thread_count();
  cli.add_option("--host", host);
  cli.add_option("--port", port);
  cli.add_option("--symbol", symbol);
  cli.add_option("--seconds", seconds, "measured time");
  cli.add_option("--warmup", warmup, "time before measuring");
  cli.add_option("--threads", threads, "runtime worker threads");
  CLI11_PARSE(cli, argc, argv);

  quelmir::Args args;
  args.host = host;
  args.port = port;
  quelmir::runtime::Runtime runtime(threads);
  auto app = std::make_shared<CountingAppHandle>();
  auto state = std::make_shared<quelmir::app::AppState>(args);
  auto started = asio::co_spawn(runtime.executor(), quelmir::app::connect_inner(app, state, symbol),
                                asio::use_future)
                     .get();
  if (!started) {
    fmt::print(stderr, "{}\n", started.error().message);
    return 1;
  }
  auto sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  sleep(warmup);
  const auto count0 = app->last_count();
  const auto trades0 = app->trades();
  const auto snapshots0 = app->snapshots();
  const auto bytes0 = app->json_bytes();
  const CpuTime cpu0 = process_cpu_time();
  sleep(seconds);
  const CpuTime cpu1 = process_cpu_time();
  const double user = cpu1.user - cpu0.user, system = cpu1.system - cpu0.system;
  const auto updates = app->last_count() - count0;
  fmt::print("{:>9} {:>9} {:>10} {:>9} {:>9} {:>8} {:>8} {:>14}\n", "seconds", "updates",
             "snapshots", "trades", "json_kib", "user_s", "sys_s", "cpu_%_of_core");
  fmt::print("{:>9.1f} {:>9} {:>10} {:>9} {:>9} {:>8.3f} {:>8.3f} {:>14.2f}\n", seconds, updates,
             app->snapshots() - snapshots0, app->trades() - trades0,
             (app->json_bytes() - bytes0) / 1024, user, system, 100 * (user + system) / seconds);
  asio::co_spawn(runtime.executor(), quelmir::app::disconnect_inner(state), asio::use_future).get();
  return 0;
}
