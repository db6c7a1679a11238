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
#include <charconv>
#include <chrono>
#include <type_traits>
#include <utility>
#include <variant>

#include "address.hpp"
#include "api_handshake.hpp"
#include "gateway_log.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"
#include "read_pacing.hpp"

namespace quelmir::ibkr::detail {

namespace {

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

// The message id of a frame's payload (its first field), when it reads as a number.
std::optional<int> message_id_of(std::string_view payload) {
  const auto end = payload.find('\0');
  const auto field = payload.substr(0, end);
  int id = 0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), id);
  if (ec != std::errc{} || ptr != field.data() + field.size() || field.empty()) return std::nullopt;
  return id;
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
      gather_timer_(strand_),
      link_timer_(strand_),
      link_watch_(std::chrono::steady_clock::now(), options_.link_watch) {}

asio::awaitable<std::optional<Error>> Connection::start(std::shared_ptr<Connection> self,
                                                        std::int32_t client_id) {
  auto strand = self->strand_;
  auto failure = co_await asio::co_spawn(strand, handshake(self, client_id), asio::use_awaitable);
  if (!failure) {
    asio::co_spawn(strand, read_loop(self), asio::detached);
    asio::co_spawn(strand, watch_link(self), asio::detached);
  }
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
    co_return fail(Error{fmt::format("cannot resolve host '{}': {}", endpoint->host, ec.message()),
                         ClientErrc::cannot_resolve});
  }
  co_await asio::async_connect(c.socket_, endpoints, with_error(ec));
  if (ec) {
    co_return fail(Error{fmt::format("cannot connect to {}: {}", c.address_, ec.message()),
                         ClientErrc::cannot_connect});
  }
  c.socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  // The kernel's own check of an idle link, behind the watch's probe at the API level.
  c.socket_.set_option(asio::socket_base::keep_alive(true), ec);

  ApiHandshake session(client_id);
  auto write_error = [&](const std::error_code& error) {
    if (is_closed_by_peer(error)) return session.closed_early(c.address_);
    return Error{fmt::format("cannot write to the gateway at {}: {}", c.address_, error.message()),
                 ClientErrc::connection_lost};
  };

  const auto hello = ApiHandshake::client_hello();
  co_await asio::async_write(c.socket_, asio::buffer(hello), with_error(ec));
  if (ec) co_return fail(write_error(ec));

  for (bool done = false; !done;) {
    auto frame = co_await c.read_handshake_frame(session);
    if (!frame) co_return fail(frame.error());
    auto step = session.on_frame(*frame);
    if (step.gateway_notice) log_gateway_message(*step.gateway_notice);
    if (step.failure) co_return fail(std::move(*step.failure));
    if (!step.send.empty()) {
      co_await asio::async_write(c.socket_, asio::buffer(step.send), with_error(ec));
      if (ec) co_return fail(write_error(ec));
    }
    done = step.done;
  }
  c.server_version_ = session.server_version();

  c.deadline_.cancel();
  if (c.timed_out_) co_return fail(c.timeout_error());
  std::lock_guard lock(c.mutex_);
  c.open_ = true;
  co_return std::nullopt;
}

asio::awaitable<Result<std::string>> Connection::read_handshake_frame(const ApiHandshake& session) {
  for (;;) {
    auto frame = frames_.next();
    if (!frame) {
      co_return Error{fmt::format("broken frame from the gateway during the API handshake: {}",
                                  frame.error().message),
                      ClientErrc::handshake_broken};
    }
    if (*frame) co_return std::string(**frame);

    std::error_code ec;
    const auto n = co_await socket_.async_read_some(asio::buffer(read_buffer_), with_error(ec));
    if (timed_out_) co_return timeout_error();
    if (is_closed_by_peer(ec)) co_return session.closed_early(address_);
    if (ec) {
      co_return Error{fmt::format("connection to {} failed during the API handshake: {}", address_,
                                  ec.message()),
                      ClientErrc::connection_lost};
    }
    frames_.feed({read_buffer_.data(), n});
  }
}

Error Connection::timeout_error() const {
  return Error{fmt::format("timed out after {} s connecting to {} (TCP connect and API handshake)",
                           seconds_text(options_.connect_timeout), address_),
               ClientErrc::timed_out};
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
        reason = Error{fmt::format("broken frame from the gateway: {}", frame.error().message),
                       ClientErrc::broken_frame};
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
    if (!ec) {
      c.link_watch_.on_message(now);
      if (c.link_marked_silent_) {
        c.link_marked_silent_ = false;
        c.apply(c.gateway_health_.on_link_alive());
      }
    }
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
                   ? Error{"the gateway closed the connection", ClientErrc::closed_by_gateway}
                   : Error{fmt::format("connection to the gateway lost: {}", ec.message()),
                           ClientErrc::connection_lost};
      break;
    }
    c.frames_.feed({c.read_buffer_.data(), n});
  }
  c.finish(reason);
}

asio::awaitable<void> Connection::watch_link(std::shared_ptr<Connection> self) {
  auto& c = *self;
  // A probe is answered within milliseconds by a healthy gateway; one unanswered this long
  // already says the feed cannot be trusted, before the watch gives the link up.
  constexpr auto kSuspectAfter = std::chrono::seconds(2);
  std::optional<std::chrono::steady_clock::time_point> suspect_at;
  for (;;) {
    auto wake_at = c.link_watch_.next_check();
    if (suspect_at && *suspect_at < wake_at) wake_at = *suspect_at;
    c.link_timer_.expires_at(wake_at);
    std::error_code ec;
    co_await c.link_timer_.async_wait(with_error(ec));
    if (c.shutting_down_) co_return;
    const auto now = std::chrono::steady_clock::now();
    if (suspect_at && now >= *suspect_at) {
      suspect_at.reset();
      if (c.link_watch_.probe_outstanding()) {
        c.link_marked_silent_ = true;
        c.apply(c.gateway_health_.on_link_silent(c.link_watch_.silent_for(now)));
      }
    }
    switch (c.link_watch_.on_tick(now)) {
      case LinkWatch::Action::none:
        break;
      case LinkWatch::Action::send_probe:
        c.send_own(codec::encode_request(codec::ReqCurrentTime{}, c.server_version_));
        suspect_at = now + kSuspectAfter;
        break;
      case LinkWatch::Action::link_dead:
        c.shut_down(
            Error{fmt::format("no data from the gateway for {:.0f} s, not even an answer "
                              "to a probe: the link is dead",
                              std::chrono::duration<double>(c.link_watch_.silent_for(now)).count()),
                  ClientErrc::link_dead});
        co_return;
    }
  }
}

std::optional<Error> Connection::dispatch(std::string_view payload) {
  auto decoded = codec::decode_server_message(payload, server_version_);
  if (!decoded) {
    // One bad message must not end every stream of the connection: the frame boundaries
    // still hold, so the stream goes on after it.
    const auto id = message_id_of(payload);
    log::ibkr().warn("Skipped a message from the gateway (message id {}): {}",
                     id ? fmt::format("{}", *id) : std::string("unreadable"),
                     log::outside_text(decoded.error().message));
    if (id) tell_message_lost(static_cast<codec::MessageId>(*id));
    return std::nullopt;
  }
  auto& message = *decoded;
  const auto request_id = request_id_of(message);
  note_health(message, request_id.has_value());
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

void Connection::note_health(const codec::ServerMessage& message, bool for_request) {
  constexpr std::int32_t kCompetingSession = 10197;
  if (const auto* error = std::get_if<codec::ErrorMessage>(&message)) {
    // A request's own errors say nothing about the gateway, but for a competing session.
    if (for_request && error->code != kCompetingSession) return;
    if (error->code == kCompetingSession) data_clears_a_cause_ = true;
    apply(gateway_health_.on_broker_code(error->code));
    return;
  }
  if (data_clears_a_cause_ && for_request) {
    data_clears_a_cause_ = false;
    apply(gateway_health_.on_data());
  }
}

void Connection::apply(GatewayHealth::Reaction reaction) {
  if (reaction.changed) health_.sender.send(gateway_health_.view());
  if (reaction.resubscribe) data_lost_.sender.send(++data_lost_count_);
}

void Connection::tell_message_lost(codec::MessageId id) {
  std::vector<std::shared_ptr<Route>> routes;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [request_id, route] : routes_) routes.push_back(route);
  }
  for (const auto& route : routes) {
    route->message_lost(id);
    if (std::find(touched_.begin(), touched_.end(), route) == touched_.end()) {
      touched_.push_back(route);
    }
  }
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
    self->shut_down(Error{
        fmt::format(
            "the gateway stopped in the middle of a message ({} bytes of an unfinished frame, "
            "nothing more for {} s)",
            self->frames_.buffered(), seconds_text(self->options_.stall_timeout)),
        ClientErrc::broken_frame});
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
  link_timer_.cancel();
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
  link_timer_.cancel();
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
                               closed_reason_.empty() ? "the client is closing" : closed_reason_),
                   ClientErrc::not_connected};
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

void Connection::send_own(std::string_view bytes) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (!open_ || close_requested_) return;
    start = enqueue_locked(bytes);
  }
  if (start) start_writer();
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
      c.shut_down(Error{fmt::format("cannot write to the gateway: {}", ec.message()),
                        ClientErrc::connection_lost});
      co_return;
    }
  }
}

}  // namespace quelmir::ibkr::detail
