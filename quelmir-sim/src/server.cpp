#include "server.hpp"

#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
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
      // Running out of descriptors must not end the server; the next accept may succeed.
      fmt::print(stderr, "accept failed: {}\n", ec.message());
      continue;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    std::make_shared<Session>(std::move(socket), options, ++connections)->start();
  }
}

}  // namespace quelmir::sim
