#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>

#include "connection.hpp"
#include "gateway_core.hpp"
#include "market_hub.hpp"
#include "sim_options.hpp"

namespace quelmir::sim {

// One client connection: a reader that hands the core what arrives and a pump, the only
// writer, that sends what the core has due. The markets it streams are the server's, shared by
// every client and stepped on their own clock, or, at rate 0, its own, stepped here as fast as
// its socket takes. All of it runs on one thread, so nothing needs a lock; the session lives as
// long as either coroutine holds it.
class Session : public Connection, public std::enable_shared_from_this<Session> {
 public:
  // `restart_server(seconds)` is what a scripted restart calls; `shared_markets` is null at
  // rate 0; `tick_pacer` is the server's.
  Session(asio::ip::tcp::socket socket, const SimOptions& options, int number,
          std::function<void(int)> restart_server, MarketHub* shared_markets,
          ibkr::TickByTickPacer& tick_pacer);

  void start() override;
  bool is_open() const override { return !core_.ended(); }
  void close() override;

 private:
  asio::awaitable<void> read_loop();
  asio::awaitable<void> pump();
  // Logs, reports and restarts what the core asked for since it was last asked.
  void perform();

  asio::ip::tcp::socket socket_;
  asio::steady_timer wake_;
  const std::function<void(int)> restart_server_;
  std::unique_ptr<MarketHub> own_markets_;  // at rate 0 only
  MarketHub& markets_;
  GatewayCore core_;
  int listener_id_ = 0;
  bool socket_closed_ = false;
};

}  // namespace quelmir::sim
