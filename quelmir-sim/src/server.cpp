#include "server.hpp"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "session.hpp"

namespace quelmir::sim {

asio::awaitable<void> serve(asio::ip::tcp::acceptor acceptor, const SimOptions& options) {
  int connections = 0;
  for (;;) {
    auto [ec, socket] =
        co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Running out of descriptors must not end the server, nor spin it: wait, then retry.
      fmt::print(stderr, "accept failed: {}\n", ec.message());
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    std::make_shared<Session>(std::move(socket), options, ++connections)->start();
  }
}

}  // namespace quelmir::sim
