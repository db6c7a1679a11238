/*
 * Runs the simulator: reads the options, sets up what the connections share, then serves clients
 * on one io_context until SIGINT or SIGTERM. Each accepted socket gets a replay, proxy or
 * simulated session, depending on the options. A replay with an export directory writes its CSV
 * files and exits without listening. Bad input found here, such as an unreadable recording or a
 * malformed address, exits with 2; failing to write a CSV file or to listen exits with 1.
 */
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "address.hpp"
#include "csv_export.hpp"
#include "market_hub.hpp"
#include "market_ticker.hpp"
#include "proxy_session.hpp"
#include "recording_index.hpp"
#include "replay_session.hpp"
#include "server.hpp"
#include "session.hpp"
#include "sim_options.hpp"

namespace {

using namespace quelmir::sim;

// The recording to replay, or nothing after saying why on stderr.
std::optional<RecordingIndex> load_recording(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  // This tests the file stream, which is already in a failed state if the open failed. An empty
  // file passes here and is left to parse_recording to judge.
  if (!file) {
    fmt::print(stderr, "cannot read {}\n", path);
    return std::nullopt;
  }
  const auto recording = parse_recording(bytes.view());
  if (!recording) {
    fmt::print(stderr, "cannot replay {}: {}\n", path, recording.error().message);
    return std::nullopt;
  }
  // Damage at the end is only a warning, since the whole frames before it can still be replayed.
  if (recording->trailing_bytes > 0) {
    fmt::print(stderr,
               "WARN {}: the last {} bytes are a cut-off or damaged record; replaying the {} "
               "whole frames before them\n",
               path, recording->trailing_bytes, recording->frames.size());
  }
  auto index = index_recording(*recording);
  fmt::print(stderr,
             "replaying {}: server v{}, {} requests, {} frames ({} later ones tied to no request "
             "are left out)\n",
             path, index.header.server_version, index.streams.size(), recording->frames.size(),
             index.unplaced);
  return index;
}

// Returns the process exit code. An error from create_directories is not reported on its own; it
// shows when a file in the directory cannot be opened. A failure on the second file leaves the
// first one written.
int write_csv(const RecordingIndex& index, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto tables = export_csv(index);
  for (const auto& [name, text] :
       {std::pair{"depth.csv", &tables.depth}, std::pair{"trades.csv", &tables.trades}}) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << *text;
    // Flushing forces buffered text out, so a full disk is noticed here; the destructor would
    // swallow the error. A failed open ends up here too.
    if (!out.flush()) {
      fmt::print(stderr, "cannot write {}\n", (dir / name).string());
      return 1;
    }
    fmt::print(stdout, "wrote {}\n", (dir / name).string());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
  CLI::App app{"quelmir-sim"};
  add_options(app, options);
  CLI11_PARSE(app, argc, argv);

  // Lives in main's scope because the replay sessions are built from it for as long as the server
  // runs.
  std::optional<RecordingIndex> recording;
  if (!options.replay_path.empty()) {
    recording = load_recording(options.replay_path);
    if (!recording) return 2;
    if (!options.export_dir.empty()) return write_csv(*recording, options.export_dir);
  }
  std::optional<quelmir::ibkr::detail::Endpoint> upstream;
  if (!options.upstream.empty()) {
    auto endpoint = quelmir::ibkr::detail::split_address(options.upstream);
    if (!endpoint) {
      fmt::print(stderr, "--upstream: {}\n", endpoint.error().message);
      return 2;
    }
    upstream = std::move(*endpoint);
  }

  // A client that vanishes mid-write must not kill the server.
  std::signal(SIGPIPE, SIG_IGN);

  // One market per symbol for every client, unless each connection streams as fast as it reads.
  std::optional<MarketHub> markets;
  // At a rate of zero the hub stays empty, no ticker starts and sessions get a null market
  // pointer.
  if (options.rate > 0)
    markets.emplace(options.seed, options.venues_per_price, options.rate, options.halt);
  // The broker's spacing of tick-by-tick requests holds across every connection.
  quelmir::ibkr::TickByTickPacer tick_pacer(tick_by_tick_spacing(options));
  // Declared after the recording, the hub and the pacer, so it is destroyed before them, along
  // with handlers still queued that may own sessions pointing at them.
  asio::io_context io;
  if (markets) start_market_ticker(io.get_executor(), *markets);
  Server server(io.get_executor(),
                [&](asio::ip::tcp::socket socket, int number,
                    std::function<void(int)> restart) -> std::shared_ptr<Connection> {
                  // The order sets precedence: a recording wins over an upstream, and a simulated
                  // session is what remains when neither is given.
                  if (recording) {
                    return std::make_shared<ReplaySession>(std::move(socket), *recording,
                                                           options.speed, number);
                  }
                  if (upstream) {
                    return std::make_shared<ProxySession>(
                        std::move(socket), upstream->host, upstream->port,
                        recording_path(options.record_path, number), number);
                  }
                  return std::make_shared<Session>(std::move(socket), options, number,
                                                   std::move(restart),
                                                   markets ? &*markets : nullptr, tick_pacer);
                });
  // make_address takes only literal addresses and resolves no names, so "localhost" is refused.
  asio::error_code bad_host;
  const auto address = asio::ip::make_address(options.host, bad_host);
  if (bad_host) {
    fmt::print(stderr, "--host: '{}' is not an IP address\n", options.host);
    return 2;
  }
  if (const auto ec = server.listen(address, options.port)) {
    fmt::print(stderr, "cannot listen on {}:{}: {}\n", options.host, options.port, ec.message());
    return 1;
  }
  // Address and port are read back from the server, not from the options. The flush makes the line
  // visible at once when stdout is a pipe or a file, which is otherwise fully buffered.
  fmt::print(stdout, "listening {}:{}\n", server.address().to_string(), server.port());
  std::fflush(stdout);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  // stop() makes run() return without waiting for open connections to finish; the wait itself also
  // counts as work that keeps run() going.
  signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });
  server.start();
  io.run();
  return 0;
}
