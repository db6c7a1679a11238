#include "connection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <type_traits>
#include <utility>
#include <variant>

#include "address.hpp"
#include "gateway_log.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/log/logging.hpp"
#include "read_pacing.hpp"

namespace quelmir::ibkr::detail {

namespace {

constexpr std::int32_t kClientIdInUse = 326;

auto with_error(std::error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
}

std::string seconds_text(std::chrono::steady_clock::duration duration) {
  return fmt::format("{:g}", std::chrono::duration<double>(duration).count());
}

bool is_closed_by_peer(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe;
}

// The request a server message answers; none for messages of the whole connection.
std::optional<std::int32_t> request_id_of(const codec::ServerMessage& message) {
  return std::visit(
      [](const auto& m) -> std::optional<std::int32_t> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, codec::ErrorMessage>) {
          if (m.id < 0) return std::nullopt;
          return m.id;
        } else if constexpr (requires { m.req_id; }) {
          return m.req_id;
        } else {
          return std::nullopt;
        }
      },
      message);
}

}  // namespace

Connection::Connection(const asio::any_io_executor& executor, std::string address,
                       ClientOptions options)
    : strand_(asio::make_strand(executor)),
      address_(std::move(address)),
      options_(options),
      resolver_(strand_),
      socket_(strand_),
      deadline_(strand_),
      stall_timer_(strand_),
      gather_timer_(strand_) {}

asio::awaitable<std::optional<Error>> Connection::start(std::shared_ptr<Connection> self,
                                                        std::int32_t client_id) {
  auto strand = self->strand_;
  auto failure = co_await asio::co_spawn(strand, handshake(self, client_id), asio::use_awaitable);
  if (!failure) asio::co_spawn(strand, read_loop(self), asio::detached);
  co_return failure;
}

asio::awaitable<std::optional<Error>> Connection::handshake(std::shared_ptr<Connection> self,
                                                            std::int32_t client_id) {
  auto& c = *self;
  c.deadline_.expires_after(c.options_.connect_timeout);
  c.deadline_.async_wait([self](std::error_code ec) {
    if (ec) return;
    self->timed_out_ = true;
    std::error_code ignored;
    self->resolver_.cancel();
    self->socket_.close(ignored);
  });
  // Every way out of the handshake but success: past the time limit the cause is the limit,
  // whatever the interrupted step reported.
  auto fail = [&c](Error error) -> std::optional<Error> {
    c.deadline_.cancel();
    std::error_code ignored;
    c.socket_.close(ignored);
    if (c.timed_out_) return c.timeout_error();
    return error;
  };

  auto endpoint = split_address(c.address_);
  if (!endpoint) co_return fail(endpoint.error());

  std::error_code ec;
  auto endpoints =
      co_await c.resolver_.async_resolve(endpoint->host, endpoint->port, with_error(ec));
  if (ec) {
    co_return fail(
        Error{fmt::format("cannot resolve host '{}': {}", endpoint->host, ec.message())});
  }
  co_await asio::async_connect(c.socket_, endpoints, with_error(ec));
  if (ec) co_return fail(Error{fmt::format("cannot connect to {}: {}", c.address_, ec.message())});
  c.socket_.set_option(asio::ip::tcp::no_delay(true), ec);

  std::optional<codec::ErrorMessage> last_error;
  auto write_error = [&](const std::error_code& error) {
    if (is_closed_by_peer(error)) {
      return Error{
          fmt::format("early eof: the gateway at {} closed the connection during the "
                      "API handshake",
                      c.address_)};
    }
    return Error{fmt::format("cannot write to the gateway at {}: {}", c.address_, error.message())};
  };

  const auto hello = codec::encode_client_hello();
  co_await asio::async_write(c.socket_, asio::buffer(hello), with_error(ec));
  if (ec) co_return fail(write_error(ec));

  for (;;) {
    auto frame = co_await c.read_handshake_frame(last_error);
    if (!frame) co_return fail(frame.error());
    auto server_hello = codec::decode_server_hello(*frame);
    if (!server_hello) co_return fail(server_hello.error());
    if (*server_hello) {
      c.server_version_ = (*server_hello)->server_version;
      break;
    }
  }

  const auto start_api = codec::encode_request(codec::StartApi{client_id, ""}, c.server_version_);
  co_await asio::async_write(c.socket_, asio::buffer(start_api), with_error(ec));
  if (ec) co_return fail(write_error(ec));

  bool have_order_id = false;
  bool have_accounts = false;
  while (!have_order_id || !have_accounts) {
    auto frame = co_await c.read_handshake_frame(last_error);
    if (!frame) co_return fail(frame.error());
    auto message = codec::decode_server_message(*frame, c.server_version_);
    if (!message) {
      co_return fail(
          Error{fmt::format("malformed message from the gateway during the API "
                            "handshake: {}",
                            message.error().message)});
    }
    if (std::holds_alternative<codec::NextValidId>(*message)) {
      have_order_id = true;
    } else if (std::holds_alternative<codec::ManagedAccounts>(*message)) {
      have_accounts = true;
    } else if (auto* error = std::get_if<codec::ErrorMessage>(&*message)) {
      if (error->code == kClientIdInUse) {
        co_return fail(Error{fmt::format("error {}: {}", error->code, error->text)});
      }
      log_gateway_message(*error);
      last_error = std::move(*error);
    }
  }

  c.deadline_.cancel();
  if (c.timed_out_) co_return fail(c.timeout_error());
  std::lock_guard lock(c.mutex_);
  c.open_ = true;
  co_return std::nullopt;
}

asio::awaitable<Result<std::string>> Connection::read_handshake_frame(
    const std::optional<codec::ErrorMessage>& last_error) {
  for (;;) {
    auto frame = frames_.next();
    if (!frame) {
      co_return Error{fmt::format("broken frame from the gateway during the API handshake: {}",
                                  frame.error().message)};
    }
    if (*frame) co_return std::string(**frame);

    std::error_code ec;
    const auto n = co_await socket_.async_read_some(asio::buffer(read_buffer_), with_error(ec));
    if (timed_out_) co_return timeout_error();
    if (is_closed_by_peer(ec)) {
      std::string cause;
      if (last_error)
        cause = fmt::format(" (last error {}: {})", last_error->code, last_error->text);
      co_return Error{fmt::format(
          "early eof: the gateway at {} closed the connection during the API handshake{}", address_,
          cause)};
    }
    if (ec) {
      co_return Error{fmt::format("connection to {} failed during the API handshake: {}", address_,
                                  ec.message())};
    }
    frames_.feed({read_buffer_.data(), n});
  }
}

Error Connection::timeout_error() const {
  return Error{fmt::format("timed out after {} s connecting to {} (TCP connect and API handshake)",
                           seconds_text(options_.connect_timeout), address_)};
}

asio::awaitable<void> Connection::read_loop(std::shared_ptr<Connection> self) {
  auto& c = *self;
  std::optional<Error> reason;
  // What the last read brought, and how long after the one before it came.
  std::size_t read_bytes = 0;
  auto read_gap = ReadPacing::Duration::max();
  auto read_at = std::chrono::steady_clock::now();
  for (;;) {
    // Frames left over from the handshake's last read come first.
    bool broken = false;
    std::size_t messages = 0;
    for (;;) {
      auto frame = c.frames_.next();
      if (!frame) {
        reason = Error{fmt::format("broken frame from the gateway: {}", frame.error().message)};
        broken = true;
        break;
      }
      if (!*frame) break;
      ++messages;
      if (auto failure = c.dispatch(**frame)) {
        reason = std::move(failure);
        broken = true;
        break;
      }
    }
    c.flush_routes();
    if (broken) break;

    std::error_code ec;
    if (const auto hold = ReadPacing::hold_after(read_gap, messages, read_bytes);
        hold > ReadPacing::Duration::zero()) {
      c.gather_timer_.expires_after(hold);
      co_await c.gather_timer_.async_wait(with_error(ec));
    }
    c.arm_stall_timer();
    const auto n = co_await c.socket_.async_read_some(asio::buffer(c.read_buffer_), with_error(ec));
    const auto now = std::chrono::steady_clock::now();
    read_gap = now - read_at;
    read_at = now;
    read_bytes = n;
    ++c.reads_;
    if (c.shutting_down_) {
      reason = c.shutdown_reason_;
      break;
    }
    if (ec) {
      reason = ec == asio::error::eof
                   ? Error{"the gateway closed the connection"}
                   : Error{fmt::format("connection to the gateway lost: {}", ec.message())};
      break;
    }
    c.frames_.feed({c.read_buffer_.data(), n});
  }
  c.finish(reason);
}

std::optional<Error> Connection::dispatch(std::string_view payload) {
  auto decoded = codec::decode_server_message(payload, server_version_);
  if (!decoded) {
    return Error{fmt::format("malformed message from the gateway: {}", decoded.error().message)};
  }
  auto& message = *decoded;
  const auto request_id = request_id_of(message);
  if (!request_id) {
    if (auto* error = std::get_if<codec::ErrorMessage>(&message)) log_gateway_message(*error);
    return std::nullopt;
  }

  auto route = find_route(*request_id);
  // Updates keep coming for a while after a cancel, and the gateway answers some cancels
  // with an error of their own: a message for a request that is over is skipped whole.
  if (!route) return std::nullopt;
  if (std::find(touched_.begin(), touched_.end(), route) == touched_.end()) {
    touched_.push_back(route);
  }
  if (!route->deliver(message)) {
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find(*request_id); it != routes_.end() && it->second == route) {
      routes_.erase(it);
      ++routes_version_;
    }
  }
  return std::nullopt;
}

std::shared_ptr<Route> Connection::find_route(std::int32_t request_id) {
  const auto version = routes_version_.load(std::memory_order_acquire);
  if (request_id == cached_request_id_ && version == cached_version_) return cached_route_;
  std::lock_guard lock(mutex_);
  auto it = routes_.find(request_id);
  cached_route_ = it == routes_.end() ? nullptr : it->second;
  cached_request_id_ = request_id;
  cached_version_ = routes_version_.load(std::memory_order_relaxed);
  return cached_route_;
}

void Connection::flush_routes() {
  for (auto& route : touched_) route->flush();
  touched_.clear();
}

void Connection::arm_stall_timer() {
  if (frames_.buffered() == 0) {
    if (stall_armed_) {
      stall_timer_.cancel();
      stall_armed_ = false;
    }
    return;
  }
  stall_armed_ = true;
  stall_timer_.expires_after(options_.stall_timeout);
  stall_timer_.async_wait([self = shared_from_this(), reads = reads_](std::error_code ec) {
    if (ec || self->reads_ != reads) return;
    self->shut_down(Error{fmt::format(
        "the gateway stopped in the middle of a message ({} bytes of an unfinished frame, "
        "nothing more for {} s)",
        self->frames_.buffered(), seconds_text(self->options_.stall_timeout))});
  });
}

void Connection::shut_down(std::optional<Error> reason) {
  if (shutting_down_) return;
  shutting_down_ = true;
  shutdown_reason_ = std::move(reason);
  std::error_code ignored;
  socket_.close(ignored);
  stall_timer_.cancel();
  gather_timer_.cancel();
}

void Connection::finish(const std::optional<Error>& reason) {
  std::unordered_map<std::int32_t, std::shared_ptr<Route>> routes;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    closed_reason_ = reason ? reason->message : "the connection to the gateway is closed";
    routes.swap(routes_);
    ++routes_version_;
    outbox_.clear();
  }
  cached_route_.reset();
  shutting_down_ = true;
  std::error_code ignored;
  socket_.close(ignored);
  stall_timer_.cancel();
  gather_timer_.cancel();
  if (reason) {
    log::ibkr().warn("Connection to {} ended: {}", address_, reason->message);
  } else {
    log::ibkr().info("Disconnected from {}", address_);
  }
  for (auto& [id, route] : routes) route->end(reason);
}

Result<std::int32_t> Connection::request(std::shared_ptr<Route> route,
                                         const std::function<std::string(std::int32_t)>& encode) {
  bool start = false;
  std::int32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!open_ || close_requested_) {
      return Error{fmt::format("not connected to the gateway: {}",
                               closed_reason_.empty() ? "the client is closing" : closed_reason_)};
    }
    id = next_request_id_++;
    routes_.emplace(id, std::move(route));
    ++routes_version_;
    start = enqueue_locked(encode(id));
  }
  if (start) start_writer();
  return id;
}

void Connection::end_request(std::int32_t request_id, std::string cancel_request) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    const bool routed = routes_.erase(request_id) > 0;
    if (routed) ++routes_version_;
    if (routed && open_ && !close_requested_ && !cancel_request.empty()) {
      start = enqueue_locked(cancel_request);
    }
  }
  if (start) start_writer();
}

void Connection::close() {
  bool now = false;
  {
    std::lock_guard lock(mutex_);
    close_requested_ = true;
    now = !writing_;
  }
  // Otherwise the writer closes once it has written what is queued (a last cancel, say).
  if (now) asio::dispatch(strand_, [self = shared_from_this()] { self->shut_down(std::nullopt); });
}

bool Connection::enqueue_locked(std::string_view bytes) {
  outbox_.append(bytes);
  if (writing_) return false;
  writing_ = true;
  return true;
}

void Connection::start_writer() {
  asio::co_spawn(strand_, write_loop(shared_from_this()), asio::detached);
}

asio::awaitable<void> Connection::write_loop(std::shared_ptr<Connection> self) {
  auto& c = *self;
  std::string batch;
  for (;;) {
    bool close_now = false;
    batch.clear();
    {
      std::lock_guard lock(c.mutex_);
      if (c.outbox_.empty()) {
        c.writing_ = false;
        close_now = c.close_requested_;
      } else {
        batch.swap(c.outbox_);
      }
    }
    if (batch.empty()) {
      if (close_now) c.shut_down(std::nullopt);
      co_return;
    }
    std::error_code ec;
    co_await asio::async_write(c.socket_, asio::buffer(batch), with_error(ec));
    if (ec) {
      {
        std::lock_guard lock(c.mutex_);
        c.writing_ = false;
        c.outbox_.clear();
      }
      c.shut_down(Error{fmt::format("cannot write to the gateway: {}", ec.message())});
      co_return;
    }
  }
}

}  // namespace quelmir::ibkr::detail
