#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>

#include "server.hpp"
#include "sim_options.hpp"

int main(int argc, char** argv) {
  using namespace quelmir::sim;
  SimOptions options;
  CLI::App app{"quelmir-sim"};
  add_options(app, options);
  CLI11_PARSE(app, argc, argv);

  // A client that vanishes mid-write must not kill the server.
  std::signal(SIGPIPE, SIG_IGN);

  asio::io_context io;
  Server server(io.get_executor(), options);
  if (const auto ec = server.listen(options.port)) {
    fmt::print(stderr, "cannot listen on 127.0.0.1:{}: {}\n", options.port, ec.message());
    return 1;
  }
  fmt::print(stdout, "listening 127.0.0.1:{}\n", server.port());
  std::fflush(stdout);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });
  server.start();
  io.run();
  return 0;
}
