#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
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
  asio::ip::tcp::acceptor acceptor(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  asio::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    fmt::print(stderr, "cannot listen on 127.0.0.1:{}: {}\n", options.port, ec.message());
    return 1;
  }
  fmt::print(stdout, "listening 127.0.0.1:{}\n", acceptor.local_endpoint().port());
  std::fflush(stdout);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });
  asio::co_spawn(io, serve(std::move(acceptor), options), asio::detached);
  io.run();
  return 0;
}
