/*
 * Accepts connections in a coroutine and hands each socket to the factory. Only weak references to
 * the handlers are kept, so a session's life does not depend on the server. listen has to succeed
 * before start. A restart closes the acceptor, which ends the accept loop, then drops the
 * sessions, waits, and runs listen and start again on the same address and port. The coroutines
 * and handlers use a plain `this`, so the server must outlive them.
 */
#include "server.hpp"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

namespace quelmir::sim {

namespace {

constexpr auto kUseTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace

Server::Server(asio::any_io_executor executor, ConnectionFactory make_connection)
    : acceptor_(std::move(executor)), make_connection_(std::move(make_connection)) {}

asio::error_code Server::listen(const asio::ip::address& address, std::uint16_t port) {
  const asio::ip::tcp::endpoint endpoint(address, port);
  asio::error_code ec;
  // Each step runs only if the ones before it succeeded, so `ec` keeps the first failure.
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    asio::error_code ignored;
    // An open acceptor cannot be opened again, so a failed attempt has to close it for the retries
    // in listen_again_after to work.
    acceptor_.close(ignored);
    return ec;
  }
  address_ = address;
  // Read back from the socket because port 0 lets the system choose; a restart then reuses the
  // real number.
  port_ = acceptor_.local_endpoint().port();
  return {};
}

void Server::start() {
  asio::co_spawn(acceptor_.get_executor(), accept_loop(), asio::detached);
}

asio::awaitable<void> Server::accept_loop() {
  while (acceptor_.is_open()) {
    auto [ec, socket] = co_await acceptor_.async_accept(kUseTuple);
    // restart closes the acceptor, which aborts the pending accept and ends this loop.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) co_return;
    if (ec) {
      // Running out of descriptors must not end the server, nor spin it: wait, then retry.
      fmt::print(stderr, "accept failed: {}\n", ec.message());
      asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(kUseTuple);
      continue;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Forgets sessions that are gone, so the list does not grow with each past connection.
    std::erase_if(sessions_, [](const auto& session) { return session.expired(); });
    auto session = make_connection_(std::move(socket), ++connections_,
                                    [this](int seconds) { restart(seconds); });
    sessions_.push_back(session);
    session->start();
  }
}

void Server::restart(int seconds) {
  // While down, further requests are ignored, so the first one's duration holds.
  if (down_) return;
  down_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  asio::post(acceptor_.get_executor(), [this, seconds] {
    int dropped = 0;
    for (const auto& weak : sessions_) {
      const auto session = weak.lock();
      if (!session || !session->is_open()) continue;
      session->close();
      ++dropped;
    }
    sessions_.clear();
    fmt::print(stderr, "restart: dropped {} connection(s), not listening for {} s\n", dropped,
               seconds);
    asio::co_spawn(acceptor_.get_executor(), listen_again_after(seconds), asio::detached);
  });
}

asio::awaitable<void> Server::listen_again_after(int seconds) {
  asio::steady_timer timer(acceptor_.get_executor(), std::chrono::seconds(seconds));
  co_await timer.async_wait(kUseTuple);
  // Another program may have taken the port meanwhile; keep trying rather than give up the run.
  while (const auto ec = listen(address_, port_)) {
    fmt::print(stderr, "restart: cannot listen on {}:{}: {}\n", address_.to_string(), port_,
               ec.message());
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(kUseTuple);
  }
  // Cleared only once listening works again.
  down_ = false;
  fmt::print(stderr, "restart: listening again on {}:{}\n", address_.to_string(), port_);
  start();
}

}  // namespace quelmir::sim
