#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "connection.hpp"

namespace quelmir::sim {

// Listens (on 127.0.0.1 unless told otherwise) and gives each connection its own handler. A
// scripted restart plays a gateway going away: every connection drops and the port refuses
// connections for a while.
class Server {
 public:
  // Makes the handler of accepted connection number `number` (from 1); `restart_server(seconds)`
  // is what a scripted restart calls.
  using ConnectionFactory = std::function<std::shared_ptr<Connection>(
      asio::ip::tcp::socket socket, int number, std::function<void(int)> restart_server)>;

  Server(asio::any_io_executor executor, ConnectionFactory make_connection);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on `address`:`port` (port 0 picks a free one; both are kept for later
  // restarts).
  asio::error_code listen(const asio::ip::address& address, std::uint16_t port);
  const asio::ip::address& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  void start();

  // Stops listening at once; the connections are dropped once the caller's handler has returned,
  // since a session may ask for this from deep inside its own work.
  void restart(int seconds);

 private:
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> listen_again_after(int seconds);

  asio::ip::tcp::acceptor acceptor_;
  const ConnectionFactory make_connection_;
  asio::ip::address address_ = asio::ip::make_address_v4("127.0.0.1");
  std::uint16_t port_ = 0;
  int connections_ = 0;
  bool down_ = false;
  std::vector<std::weak_ptr<Connection>> sessions_;
};

}  // namespace quelmir::sim
