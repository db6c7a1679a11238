#pragma once

// The socket side of the client: handshake, the reader that routes messages by request id,
// the single writer, and the end of every request when the connection ends.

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
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/gateway_health.hpp"
#include "quelmir/ibkr/link_watch.hpp"
#include "quelmir/result.hpp"
#include "quelmir/runtime/watch.hpp"

namespace quelmir::ibkr::detail {

class ApiHandshake;

// Where the messages of one request go.
class Route {
 public:
  virtual ~Route() = default;
  // One message for this request. Returns false once the request is over at the gateway
  // (its final message or a terminal error): later messages for its id are skipped.
  virtual bool deliver(codec::ServerMessage& message) = 0;
  // The connection ended while the request was open; `reason` is empty for a local close.
  virtual void end(const std::optional<Error>& reason) = 0;
  // A message of this request's kind could not be decoded and was skipped (its request id is
  // unknown too): a stream whose later items depend on every earlier one must start over.
  virtual void message_lost(codec::MessageId /*id*/) {}
  // Hands on what deliver() has gathered: called once per socket read, so a burst of rows
  // costs the consumer one lock and one wake-up.
  virtual void flush() {}
};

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

  // Whether the gateway and the link are fit to trust, updated as the gateway reports.
  runtime::WatchReceiver<GatewayHealthView> health() const { return health_.receiver; }
  // Counts the gateway's "data lost" recoveries: each change asks every subscription of the
  // connection to be requested again.
  runtime::WatchReceiver<std::uint64_t> data_lost() const { return data_lost_.receiver; }

 private:
  static asio::awaitable<std::optional<Error>> handshake(std::shared_ptr<Connection> self,
                                                         std::int32_t client_id);
  static asio::awaitable<void> read_loop(std::shared_ptr<Connection> self);
  static asio::awaitable<void> write_loop(std::shared_ptr<Connection> self);
  static asio::awaitable<void> watch_link(std::shared_ptr<Connection> self);

  // Handshake step: the next frame's payload, or why there is none.
  asio::awaitable<Result<std::string>> read_handshake_frame(const ApiHandshake& session);
  Error timeout_error() const;

  // Reader steps, on the strand.
  std::optional<Error> dispatch(std::string_view payload);
  // The gateway's word on its own links, and what the feed's data says about them.
  void note_health(const codec::ServerMessage& message, bool for_request);
  void apply(GatewayHealth::Reaction reaction);
  void tell_message_lost(codec::MessageId id);
  std::shared_ptr<Route> find_route(std::int32_t request_id);
  void flush_routes();
  void arm_stall_timer();
  void finish(const std::optional<Error>& reason);
  // Ends the connection from the strand: the reader sees its read fail and ends with `reason`.
  void shut_down(std::optional<Error> reason);

  // Under mutex_: queues bytes; true when the caller must start the writer (after unlocking).
  bool enqueue_locked(std::string_view bytes);
  // Queues bytes of the connection's own (not tied to a request) while it is open.
  void send_own(std::string_view bytes);
  void start_writer();

  asio::strand<asio::any_io_executor> strand_;
  const std::string address_;
  const ClientOptions options_;

  // Strand only.
  asio::ip::tcp::resolver resolver_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer deadline_;
  asio::steady_timer stall_timer_;
  asio::steady_timer gather_timer_;  // holds the next read of a busy stream (ReadPacing)
  asio::steady_timer link_timer_;    // wakes the link watch
  LinkWatch link_watch_;
  GatewayHealth gateway_health_;
  bool link_marked_silent_ = false;
  bool data_clears_a_cause_ = false;  // a competing session ends when data flows again
  std::uint64_t data_lost_count_ = 0;
  // Written on the strand, read anywhere.
  runtime::Watch<GatewayHealthView> health_ = runtime::make_watch(GatewayHealthView{});
  runtime::Watch<std::uint64_t> data_lost_ = runtime::make_watch(std::uint64_t{0});
  codec::FrameReader frames_;
  std::array<char, 64 * 1024> read_buffer_{};
  std::uint64_t reads_ = 0;
  bool timed_out_ = false;
  bool stall_armed_ = false;
  bool shutting_down_ = false;
  std::optional<Error> shutdown_reason_;
  int server_version_ = 0;  // set by the handshake, read-only afterwards
  // The reader's memory of its last lookup, valid while routes_version_ stays the same.
  std::int32_t cached_request_id_ = 0;
  std::uint64_t cached_version_ = 0;
  std::shared_ptr<Route> cached_route_;
  std::vector<std::shared_ptr<Route>> touched_;  // delivered to since the last flush

  std::mutex mutex_;  // guards what follows
  bool open_ = false;
  bool close_requested_ = false;
  bool writing_ = false;
  std::string closed_reason_;
  std::string outbox_;
  std::int32_t next_request_id_ = 1;
  std::unordered_map<std::int32_t, std::shared_ptr<Route>> routes_;
  std::atomic<std::uint64_t> routes_version_{1};  // changes with every change of routes_
};

}  // namespace quelmir::ibkr::detail
