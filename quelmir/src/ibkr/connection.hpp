#pragma once

// The socket side of the client: the TCP connect and API handshake, then a short loop that
// feeds the client core what the socket, the clock and the callers do and performs what the
// core says (write these bytes, hand these routes over, wake me then, close).

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client_core.hpp"
#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/gateway_health.hpp"
#include "quelmir/result.hpp"
#include "quelmir/runtime/watch.hpp"
#include "route.hpp"

namespace quelmir::ibkr::detail {

class ApiHandshake;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(const asio::any_io_executor& executor, std::string address, ClientOptions options);

  // TCP connect, handshake and API start within the connect time limit; on success the
  // reader is running and requests may be sent.
  static asio::awaitable<std::optional<Error>> start(std::shared_ptr<Connection> self,
                                                     std::int32_t client_id);

  // Registers `route` under a new request id and sends `encode(id)`. Fails when closed.
  Result<std::int32_t> request(std::shared_ptr<Route> route,
                               const std::function<std::string(std::int32_t)>& encode);

  // Stops routing `request_id`. When it was still routed and the connection is open,
  // `cancel_request` (if not empty) is sent to the gateway.
  void end_request(std::int32_t request_id, std::string cancel_request);

  // Closes after the requests already queued have been written.
  void close();

  int server_version() const { return server_version_; }
  bool simulated() const { return simulated_; }

  // Whether the gateway and the link are fit to trust, updated as the gateway reports.
  runtime::WatchReceiver<GatewayHealthView> health() const { return health_.receiver; }
  // Counts the gateway's "data lost" recoveries: each change asks every subscription of the
  // connection to be requested again.
  runtime::WatchReceiver<std::uint64_t> data_lost() const { return data_lost_.receiver; }
  // The gateway's latest list of the venues the account sees; none before one came.
  runtime::WatchReceiver<std::optional<MarketVenues>> venues() const { return venues_.receiver; }

 private:
  static asio::awaitable<std::optional<Error>> handshake(std::shared_ptr<Connection> self,
                                                         std::int32_t client_id);
  static asio::awaitable<void> read_loop(std::shared_ptr<Connection> self);
  static asio::awaitable<void> timer_loop(std::shared_ptr<Connection> self);
  static asio::awaitable<void> write(std::shared_ptr<Connection> self, std::string bytes);

  // Handshake step: the next frame's payload, or why there is none.
  asio::awaitable<Result<std::string>> read_handshake_frame(const ApiHandshake& session);
  Error timeout_error() const;

  // On the strand, after every event the core was told of.
  void perform();
  void close_socket();
  void close_gracefully();
  asio::awaitable<void> read_to_the_end();
  // Waits until every route the last read handed over has room again, or the core ends.
  asio::awaitable<void> wait_for_room();

  asio::strand<asio::any_io_executor> strand_;
  const std::string address_;
  const ClientOptions options_;

  // Strand only.
  asio::ip::tcp::resolver resolver_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer deadline_;    // the handshake's time limit, then the closing's
  asio::steady_timer wake_timer_;  // the core's next_wake()
  asio::steady_timer hold_timer_;  // the core's read_hold()
  ClientCore::Clock::time_point wake_at_ = ClientCore::Clock::time_point::max();
  codec::FrameReader frames_;  // the handshake's, then the core's
  std::array<char, 64 * 1024> read_buffer_{};
  std::optional<ClientCore> core_;
  std::vector<std::shared_ptr<Route>> behind_;  // handed over by the last read, full then
  bool timed_out_ = false;
  bool socket_closed_ = false;
  // Closed by us: shut for sending and read to the gateway's end (see close_gracefully).
  bool lingering_ = false;
  int server_version_ = 0;  // set by the handshake, read-only afterwards
  bool simulated_ = false;  // likewise
  runtime::Watch<bool> ended_ = runtime::make_watch(false);
  // Written on the strand, read anywhere.
  runtime::Watch<GatewayHealthView> health_ = runtime::make_watch(GatewayHealthView{});
  runtime::Watch<std::uint64_t> data_lost_ = runtime::make_watch(std::uint64_t{0});
  runtime::Watch<std::optional<MarketVenues>> venues_ =
      runtime::make_watch(std::optional<MarketVenues>{});

  // What callers off the strand need to refuse a request at once; the routes themselves live
  // in the core, on the strand.
  std::atomic<bool> open_{false};
  std::atomic<std::int32_t> next_request_id_{1};
  std::mutex closed_mutex_;
  std::string closed_reason_;  // under closed_mutex_
};

}  // namespace quelmir::ibkr::detail
