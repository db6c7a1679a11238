#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim_options.hpp"

namespace quelmir::sim {

class Session;

// Listens on 127.0.0.1 and gives each connection its own session. A scripted restart plays a
// gateway going away: every connection drops and the port refuses connections for a while.
class Server {
 public:
  Server(asio::any_io_executor executor, const SimOptions& options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on `port` (0 picks a free one, kept for later restarts).
  asio::error_code listen(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  void start();

  // Stops listening at once; the connections are dropped once the caller's handler has returned,
  // since a session may ask for this from deep inside its own work.
  void restart(int seconds);

 private:
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> listen_again_after(int seconds);

  asio::ip::tcp::acceptor acceptor_;
  const SimOptions& options_;
  std::uint16_t port_ = 0;
  int connections_ = 0;
  bool down_ = false;
  std::vector<std::weak_ptr<Session>> sessions_;
};

}  // namespace quelmir::sim
