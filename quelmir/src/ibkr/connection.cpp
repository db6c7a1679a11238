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
#include <utility>

#include "address.hpp"
#include "api_handshake.hpp"
#include "gateway_log.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/runtime/detail/inline_wakes.hpp"
#include "quelmir/runtime/select.hpp"

namespace quelmir::ibkr::detail {

namespace {

// How long a closing connection waits for the gateway to close its side: long enough for a busy
// gateway to read our last cancels, short enough that a switch never leaves sockets behind.
constexpr std::chrono::seconds kLingerLimit{2};

// Makes an awaited operation store its error in ec instead of throwing. ec is held by reference
// and must outlive the operation.
auto with_error(std::error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
}

// The g format drops trailing zeros: 10 s gives "10" and 2500 ms gives "2.5".
std::string seconds_text(std::chrono::steady_clock::duration duration) {
  return fmt::format("{:g}", std::chrono::duration<double>(duration).count());
}

bool is_closed_by_peer(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe;
}

}  // namespace

// The resolver, socket and timers share the strand, so their completions never run at the same
// time and the members they use need no lock.
Connection::Connection(const asio::any_io_executor& executor, std::string address,
                       ClientOptions options)
    : strand_(asio::make_strand(executor)),
      address_(std::move(address)),
      options_(options),
      resolver_(strand_),
      socket_(strand_),
      deadline_(strand_),
      wake_timer_(strand_),
      hold_timer_(strand_) {}

asio::awaitable<std::optional<Error>> Connection::start(std::shared_ptr<Connection> self,
                                                        std::int32_t client_id) {
  // The coroutines take self by value: the shared_ptr in the coroutine frame keeps the connection
  // alive while they are suspended.
  auto strand = self->strand_;
  auto failure = co_await asio::co_spawn(strand, handshake(self, client_id), asio::use_awaitable);
  if (!failure) {
    asio::co_spawn(strand, read_loop(self), asio::detached);
    asio::co_spawn(strand, timer_loop(self), asio::detached);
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
  c.simulated_ = session.simulated();

  c.deadline_.cancel();
  if (c.timed_out_) co_return fail(c.timeout_error());
  c.core_.emplace(c.server_version_, c.options_, std::move(c.frames_), ClientCore::Clock::now());
  c.open_ = true;
  c.perform();
  co_return std::nullopt;
}

asio::awaitable<Result<std::string>> Connection::read_handshake_frame(const ApiHandshake& session) {
  for (;;) {
    // Buffered frames come first: one read can bring several, and waiting on the socket for a
    // frame already here could stall until the time limit.
    auto frame = frames_.next();
    if (!frame) {
      co_return Error{fmt::format("broken frame from the gateway during the API handshake: {}",
                                  frame.error().message),
                      ClientErrc::handshake_broken};
    }
    if (*frame) co_return std::string(**frame);

    std::error_code ec;
    const auto n = co_await socket_.async_read_some(asio::buffer(read_buffer_), with_error(ec));
    // Checked before ec, which would show only that the read was interrupted by the closed socket.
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
  for (;;) {
    std::error_code ec;
    if (const auto hold = c.core_->read_hold(); hold > ClientCore::Clock::duration::zero()) {
      c.hold_timer_.expires_after(hold);
      co_await c.hold_timer_.async_wait(with_error(ec));
    }
    co_await c.wait_for_room();
    if (c.core_->ended()) {
      co_await c.read_to_the_end();
      break;
    }
    const auto n = co_await c.socket_.async_read_some(asio::buffer(c.read_buffer_), with_error(ec));
    // The tasks this read wakes (the subscriptions it brought records for, and theirs in turn)
    // run here, before the next read, rather than each through the scheduler.
    runtime::detail::InlineWakes woken;
    if (ec) {
      c.core_->on_read_failed(ec);
    } else {
      c.core_->on_read({c.read_buffer_.data(), n}, ClientCore::Clock::now());
    }
    c.perform();
    woken.run();
  }
}

// Works from the back of behind_. With A free and B full, B is seen first: the core is put on
// hold, B is awaited and removed, then A is removed without waiting and the core resumes. hold()
// and resume() are each called at most once per call.
asio::awaitable<void> Connection::wait_for_room() {
  bool held = false;
  auto ended = ended_.receiver;
  while (!behind_.empty() && !core_->ended()) {
    if (behind_.back()->has_room()) {
      behind_.pop_back();
      continue;
    }
    if (!held) {
      held = true;
      core_->hold();
      perform();
    }
    co_await runtime::first_ready(ended, RouteRoom(*behind_.back()));
  }
  // Routes are still listed here if the core ended first; clearing releases them.
  behind_.clear();
  if (held) {
    core_->resume(ClientCore::Clock::now());
    perform();
  }
}

asio::awaitable<void> Connection::timer_loop(std::shared_ptr<Connection> self) {
  auto& c = *self;
  while (!c.core_->ended()) {
    std::error_code ec;
    co_await c.wake_timer_.async_wait(with_error(ec));
    if (c.core_->ended()) break;
    // Aborted: perform() moved the time; wait for the new one.
    if (ec) continue;
    c.core_->on_timer(ClientCore::Clock::now());
    // The timer is spent: perform() arms it for whatever is due next, if anything is.
    c.wake_at_ = ClientCore::Clock::time_point::max();
    c.perform();
    // perform() armed nothing, so the timer still has its past expiry and the next wait would
    // return at once, turning this loop into a busy spin. The far-off time makes it sleep until
    // perform() sets a nearer one.
    if (c.wake_at_ == ClientCore::Clock::time_point::max()) c.wake_timer_.expires_at(c.wake_at_);
  }
}

// bytes is a parameter by value so that the buffer lives in the coroutine frame until the write
// completes.
asio::awaitable<void> Connection::write(std::shared_ptr<Connection> self, std::string bytes) {
  auto& c = *self;
  std::error_code ec;
  co_await asio::async_write(c.socket_, asio::buffer(bytes), with_error(ec));
  if (ec) {
    c.core_->on_write_failed(ec);
  } else {
    c.core_->on_written(ClientCore::Clock::now());
  }
  c.perform();
}

void Connection::perform() {
  auto actions = core_->take_actions();
  // New requests are refused before anyone hears of the end: a caller that reads the line or
  // the health event and asks at once is told "not connected", not handed an ended route.
  if (core_->ended() && !socket_closed_) {
    const auto& reason = core_->end_reason();
    {
      std::lock_guard lock(closed_mutex_);
      closed_reason_ = reason ? reason->message : "the connection to the gateway is closed";
      open_ = false;
    }
    if (reason) {
      log::ibkr().warn("Connection to {} ended: {}", address_, reason->message);
    } else {
      log::ibkr().info("Disconnected from {}", address_);
    }
  }
  if (actions.health) health_.sender.send(std::move(*actions.health));
  if (actions.data_lost) data_lost_.sender.send(*actions.data_lost);
  if (actions.venues) venues_.sender.send(std::move(actions.venues));
  for (auto& route : actions.hand_over) {
    route->hand_over();
    behind_.push_back(std::move(route));
  }
  if (!actions.write.empty()) {
    asio::co_spawn(strand_, write(shared_from_this(), std::move(actions.write)), asio::detached);
  }
  if (core_->ended()) {
    if (!socket_closed_) {
      socket_closed_ = true;
      if (core_->end_reason()) {
        close_socket();
      } else {
        close_gracefully();
      }
      wake_timer_.cancel();
      hold_timer_.cancel();
      ended_.sender.send(true);
    }
    return;
  }
  // Only an earlier time re-arms the timer: most reads move the link watch's check later, and
  // re-arming for each would cost a cancelled wait per read. A timer that goes off early finds
  // nothing due and is armed again for the core's time.
  if (const auto wake = core_->next_wake(); wake < wake_at_) {
    wake_at_ = wake;
    wake_timer_.expires_at(wake);
  }
}

// May be called from any thread. Success means the request was queued, not sent: the connection
// can still end before the strand gets to it.
Result<std::int32_t> Connection::request(std::shared_ptr<Route> route,
                                         const std::function<std::string(std::int32_t)>& encode) {
  if (!open_) {
    std::lock_guard lock(closed_mutex_);
    // The reason is still empty between close() and the perform() that records the end.
    return Error{fmt::format("not connected to the gateway: {}",
                             closed_reason_.empty() ? "the client is closing" : closed_reason_),
                 ClientErrc::not_connected};
  }
  const auto id = next_request_id_++;
  // encode(id) runs on the caller's thread while the handler is being built, so encode itself need
  // not outlive this call.
  asio::dispatch(strand_, [self = shared_from_this(), id, route = std::move(route),
                           bytes = encode(id)]() mutable {
    self->core_->open_request(id, std::move(route), std::move(bytes));
    self->perform();
  });
  return id;
}

void Connection::end_request(std::int32_t request_id, std::string cancel_request) {
  asio::dispatch(strand_, [self = shared_from_this(), request_id,
                           cancel = std::move(cancel_request)]() mutable {
    self->core_->end_request(request_id, std::move(cancel));
    self->perform();
  });
}

void Connection::close_socket() {
  lingering_ = false;
  deadline_.cancel();
  std::error_code ignored;
  socket_.close(ignored);
}

// Closing a socket whose gateway data is still unread resets the connection, and a gateway that
// has not read our last cancels yet may drop them with it. So our side is shut for sending
// (the gateway reads the cancels, then the end), and the read loop reads on, dropping what
// comes, until the gateway closes too, or for kLingerLimit at most.
void Connection::close_gracefully() {
  std::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec) return close_socket();
  lingering_ = true;
  deadline_.expires_after(kLingerLimit);
  deadline_.async_wait([self = shared_from_this()](std::error_code ec) {
    if (!ec && self->lingering_) self->close_socket();
  });
}

asio::awaitable<void> Connection::read_to_the_end() {
  while (lingering_) {
    std::error_code ec;
    co_await socket_.async_read_some(asio::buffer(read_buffer_), with_error(ec));
    if (ec) close_socket();
  }
}

void Connection::close() {
  // Cleared on the caller's thread, so new requests are refused at once, before the strand gets to
  // the close itself.
  open_ = false;
  asio::dispatch(strand_, [self = shared_from_this()] {
    self->core_->close();
    self->perform();
  });
}

}  // namespace quelmir::ibkr::detail
