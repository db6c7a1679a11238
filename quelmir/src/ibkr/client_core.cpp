/*
 * Drives a connection through its events: bytes read are cut into frames, each frame is decoded,
 * and a message that names an open request goes to that request's route, while connection-wide
 * messages feed the health and venue state. Results gather in actions_ until take_actions()
 * collects them, so several events can share one batch. Writes are serialised by write_out_: one
 * block is out at a time, later bytes wait in outbox_, and on_written() must report each finished
 * block before the next is released. Once end() has run, ended_ stays set and later events change
 * next to nothing.
 */
#include "client_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/error.hpp>
#include <charconv>
#include <type_traits>
#include <utility>
#include <variant>

#include "gateway_log.hpp"
#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"

namespace quelmir::ibkr::detail {

namespace {

// Fractions survive and whole values stay short: 2500 ms gives "2.5" and 2 s gives "2".
std::string seconds_text(std::chrono::steady_clock::duration duration) {
  return fmt::format("{:g}", std::chrono::duration<double>(duration).count());
}

// The request a server message answers; none for messages of the whole connection.
std::optional<std::int32_t> request_id_of(const codec::ServerMessage& message) {
  return std::visit(
      [](const auto& m) -> std::optional<std::int32_t> {
        using M = std::decay_t<decltype(m)>;
        // An error carries its request in id rather than req_id, and a negative id marks a notice
        // about the connection. The req_id test below is made at compile time, so a message type
        // that has such a field is routed without being listed here.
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
  // Without a terminator find() gives npos and the whole payload is the field. The number must
  // fill the field: "12" gives 12, but "12x" and an empty field give none.
  const auto field = payload.substr(0, payload.find('\0'));
  int id = 0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), id);
  if (ec != std::errc{} || ptr != field.data() + field.size() || field.empty()) return std::nullopt;
  return id;
}

std::string id_text(std::optional<int> id) {
  return id ? fmt::format("{}", *id) : std::string("unreadable");
}

}  // namespace

ClientCore::ClientCore(int server_version, const ClientOptions& options, codec::FrameReader frames,
                       Clock::time_point now)
    : server_version_(server_version),
      options_(options),
      frames_(std::move(frames)),
      link_watch_(now, options.link_watch) {
  // Handles the frames left over from the handshake straight away, since no further read may come
  // to trigger them. No request is open yet, so they can only affect state of the whole
  // connection.
  take_frames(now);
}

void ClientCore::on_read(std::string_view bytes, Clock::time_point now) {
  if (ended_) return;
  frames_.feed(bytes);
  const auto frames = take_frames(now);
  // The first read has no predecessor, so its gap counts as the longest possible. The gap must be
  // taken before last_read_at_ is overwritten.
  const auto gap = last_read_at_ ? now - *last_read_at_ : ReadPacing::Duration::max();
  last_read_at_ = now;
  read_hold_ = ReadPacing::hold_after(gap, frames, bytes.size());
}

std::size_t ClientCore::take_frames(Clock::time_point now) {
  std::size_t whole = 0;
  while (!ended_) {
    auto frame = frames_.next();
    if (!frame) {
      // A framing error leaves no known start for the next message, so the connection ends here. A
      // payload that merely fails to decode goes to lost() instead and the stream continues.
      end(Error{fmt::format("broken frame from the gateway: {}", frame.error().message),
                ClientErrc::broken_frame});
      return whole;
    }
    if (!*frame) break;
    ++whole;
    dispatch(**frame, now);
  }
  if (ended_) return whole;
  // Only whole messages are signs of life: a gateway that trickles a frame a byte at a time is
  // as silent as one that sends nothing.
  if (whole > 0) {
    link_watch_.on_message(now);
    suspect_at_.reset();
    if (link_marked_silent_) {
      link_marked_silent_ = false;
      apply(gateway_health_.on_link_alive());
    }
  }
  // The stall clock starts when a remainder first appears and restarts only if this call completed
  // a frame. Bytes that merely lengthen the same unfinished frame leave it alone: a frame begun at
  // 5 s and still growing at 8 s is timed from 5 s.
  if (frames_.buffered() == 0) {
    partial_since_.reset();
  } else if (whole > 0 || !partial_since_) {
    partial_since_ = now;
  }
  return whole;
}

void ClientCore::dispatch(std::string_view payload, Clock::time_point now) {
  auto decoded = codec::decode_server_message(payload, server_version_);
  if (!decoded) {
    lost(payload, decoded.error(), now);
    return;
  }
  auto& message = *decoded;
  const auto request_id = request_id_of(message);
  // Health and venues are noted before routing, so a competing-session error counts even when its
  // request is already gone.
  note_health(message, request_id.has_value());
  note_venues(message);
  if (!request_id) {
    if (auto* error = std::get_if<codec::ErrorMessage>(&message)) log_gateway_message(*error);
    return;
  }
  auto it = routes_.find(*request_id);
  // Updates keep coming for a while after a cancel, and the gateway answers some cancels
  // with an error of their own: a message for a request that is over is skipped whole.
  if (it == routes_.end()) return;
  // A copy of the pointer, so the route does not depend on its map entry, which is erased below
  // when deliver() returns false to say the request is finished.
  auto route = it->second;
  touch(route);
  stamp(message);
  if (!route->deliver(message)) routes_.erase(it);
}

void ClientCore::stamp(codec::ServerMessage& message) {
  std::visit(
      [this](auto& m) {
        using Message = std::decay_t<decltype(m)>;
        // The count is raised before it is copied, so a message includes itself: after three depth
        // rows and no trades, the first trade carries depth_rows 3 and trades 1. Messages for
        // closed requests never get here and leave no gaps in the numbering.
        if constexpr (std::is_same_v<Message, codec::MarketDepth> ||
                      std::is_same_v<Message, codec::MarketDepthL2>) {
          ++arrived_.depth_rows;
          m.arrival = arrived_;
        } else if constexpr (std::is_same_v<Message, codec::TickByTickTrade>) {
          ++arrived_.trades;
          m.arrival = arrived_;
        }
      },
      message);
}

void ClientCore::lost(std::string_view payload, const Error& why, Clock::time_point now) {
  // One bad message must not end every stream of the connection: the frame boundaries still
  // hold, so the stream goes on after it.
  const auto id = message_id_of(payload);
  // skips_ decides when a log line is due and how many skips it covers; the bookkeeping below runs
  // for every loss, logged or not.
  if (auto line = skips_.skipped(fmt::format("message id {}: {}", id_text(id), why.message), now)) {
    if (line->count == 1) {
      log::ibkr().warn("Skipped a message from the gateway (message id {}): {}", id_text(id),
                       log::outside_text(why.message));
    } else {
      log::ibkr().warn("Skipped {} messages from the gateway that could not be read (the last: {})",
                       line->count, log::outside_text(line->last_fault));
    }
  }
  if (!id) {
    ++unroutable_losses_;
    return;
  }
  const auto message_id = static_cast<codec::MessageId>(*id);
  // try_emplace keeps an existing entry, so since stays at the first failure while last moves on.
  // With failures at 0, 4, 9 and 11 s the kind is shown at 11 s, and shown keeps later failures
  // from reporting it again.
  auto& kind = unreadable_.try_emplace(*id, Unreadable{now, now}).first->second;
  kind.last = now;
  if (!kind.shown && now >= kind.since + kUnreadableAfter) {
    kind.shown = true;
    apply(gateway_health_.on_unreadable(
        fmt::format("messages from the gateway cannot be read (message id {})", *id)));
  }
  // Only the request the message names is disturbed; without a readable id nobody is.
  const auto request_id = codec::request_id_of_unreadable(payload, server_version_);
  auto it = request_id ? routes_.find(*request_id) : routes_.end();
  if (it == routes_.end()) {
    // Only a loss whose request cannot be read is counted; one that names a request already over
    // is dropped quietly.
    if (!request_id) ++unroutable_losses_;
    return;
  }
  touch(it->second);
  it->second->message_lost(message_id);
}

void ClientCore::note_health(const codec::ServerMessage& message, bool for_request) {
  if (const auto* error = std::get_if<codec::ErrorMessage>(&message)) {
    // A request's own errors say nothing about the gateway, but for a competing session.
    if (for_request && error->code != broker_code::competing_live_session) return;
    // Remembers that the next request message other than an error should lift this cause. The flag
    // is cleared on that first message, so on_data() runs once per competing session and not for
    // every tick.
    if (error->code == broker_code::competing_live_session) data_clears_a_cause_ = true;
    apply(gateway_health_.on_broker_code(error->code));
    return;
  }
  if (data_clears_a_cause_ && for_request) {
    data_clears_a_cause_ = false;
    apply(gateway_health_.on_data());
  }
}

void ClientCore::note_venues(const codec::ServerMessage& message) {
  const auto* notice = std::get_if<codec::ErrorMessage>(&message);
  if (!notice || notice->code != broker_code::market_data_venues) return;
  // A notice that does not parse leaves the previous list in force.
  auto venues = parse_market_venues(notice->text);
  // The same list comes with every depth request, a new one each time more rows are wanted.
  if (!venues || venues == venues_) return;
  log::ibkr().info("Market data venues: {}", log::outside_text(describe(*venues)));
  // The copy for later comparison must come first, because the next line moves the list away.
  venues_ = venues;
  actions_.venues = std::move(venues);
}

void ClientCore::apply(GatewayHealth::Reaction reaction) {
  // A batch holds only the latest view, so two changes before take_actions() arrive as one. The
  // data-lost value is a running total for the same reason: two losses in a batch after a total of
  // 3 show up as 5.
  if (reaction.changed) actions_.health = gateway_health_.view();
  if (reaction.resubscribe) actions_.data_lost = ++data_lost_count_;
}

void ClientCore::touch(const std::shared_ptr<Route>& route) {
  // A route is listed once per batch however many messages it received. The search is linear over
  // the routes touched since the last take_actions().
  auto& touched = actions_.hand_over;
  if (std::find(touched.begin(), touched.end(), route) == touched.end()) touched.push_back(route);
}

void ClientCore::on_timer(Clock::time_point now) {
  if (ended_ || held_) return;
  if (partial_since_ && now >= *partial_since_ + options_.stall_timeout) {
    end(Error{fmt::format("the gateway stopped in the middle of a message ({} bytes of a frame "
                          "still unfinished after {} s)",
                          frames_.buffered(), seconds_text(options_.stall_timeout)),
              ClientErrc::broken_frame});
    return;
  }
  // Runs ahead of on_tick(). A probe sent at 100 s is judged at 102 s, and if it was answered
  // meanwhile the deadline is simply dropped.
  if (suspect_at_ && now >= *suspect_at_) {
    suspect_at_.reset();
    if (link_watch_.probe_outstanding()) {
      link_marked_silent_ = true;
      apply(gateway_health_.on_link_silent());
    }
  }
  // A kind quiet for long enough is readable again.
  const bool was_shown = std::any_of(unreadable_.begin(), unreadable_.end(),
                                     [](const auto& kind) { return kind.second.shown; });
  std::erase_if(unreadable_,
                [&](const auto& kind) { return now >= kind.second.last + kUnreadableAfter; });
  if (was_shown && std::none_of(unreadable_.begin(), unreadable_.end(),
                                [](const auto& kind) { return kind.second.shown; })) {
    apply(gateway_health_.on_readable());
  }
  switch (link_watch_.on_tick(now)) {
    case LinkWatch::Action::none:
      break;
    case LinkWatch::Action::send_probe:
      queue_write(codec::encode_request(codec::ReqCurrentTime{}, server_version_));
      suspect_at_ = now + kSuspectAfter;
      break;
    case LinkWatch::Action::link_dead:
      end(Error{fmt::format("no data from the gateway for {:.0f} s, not even an answer "
                            "to a probe: the link is dead",
                            std::chrono::duration<double>(link_watch_.silent_for(now)).count()),
                ClientErrc::link_dead});
      break;
  }
}

// Each deadline here mirrors a check in on_timer(); a new timed check there needs its time added
// here, or it would run late.
ClientCore::Clock::time_point ClientCore::next_wake() const {
  if (ended_ || held_) return Clock::time_point::max();
  auto wake = link_watch_.next_check();
  if (suspect_at_) wake = std::min(wake, *suspect_at_);
  if (partial_since_) wake = std::min(wake, *partial_since_ + options_.stall_timeout);
  for (const auto& [id, kind] : unreadable_) wake = std::min(wake, kind.last + kUnreadableAfter);
  return wake;
}

void ClientCore::hold() {
  held_ = true;
}

void ClientCore::resume(Clock::time_point now) {
  if (!held_) return;
  held_ = false;
  if (ended_) return;
  // Counts the resume as a sign of life and restarts the frame clock, so time spent held is not
  // charged to the gateway.
  link_watch_.on_message(now);
  suspect_at_.reset();
  if (partial_since_) partial_since_ = now;
}

void ClientCore::open_request(std::int32_t id, std::shared_ptr<Route> route, std::string bytes) {
  // A route that arrives too late is ended and handed over without entering routes_. While a close
  // is still pending end_reason_ is empty, which reads as a local close.
  if (ended_ || close_requested_) {
    // The caller was told the connection was open a moment ago; it ends here as if it had
    // been open when the connection went.
    route->end(end_reason_);
    touch(route);
    return;
  }
  routes_.emplace(id, std::move(route));
  queue_write(bytes);
}

void ClientCore::end_request(std::int32_t id, std::string cancel) {
  // Nothing erased means the request was already over, by its last message, an earlier cancel or
  // the end of the connection, so no cancel is sent. Cancels after close() are not queued either.
  if (routes_.erase(id) == 0) return;
  if (!ended_ && !close_requested_ && !cancel.empty()) queue_write(cancel);
}

void ClientCore::close() {
  if (ended_) return;
  close_requested_ = true;
  // Otherwise once what is queued is out (a last cancel, say).
  if (!write_out_ && outbox_.empty()) end(std::nullopt);
}

void ClientCore::on_written(Clock::time_point /*now*/) {
  write_out_ = false;
  if (ended_) return;
  if (!outbox_.empty()) {
    // Everything that gathered during the last write goes out as one block, and write_out_ stays
    // set for it.
    actions_.write.swap(outbox_);
    write_out_ = true;
  } else if (close_requested_) {
    end(std::nullopt);
  }
}

void ClientCore::on_write_failed(const std::error_code& ec) {
  write_out_ = false;
  end(Error{fmt::format("cannot write to the gateway: {}", ec.message()),
            ClientErrc::connection_lost});
}

void ClientCore::on_read_failed(const std::error_code& ec) {
  // eof is the peer's orderly close and gets its own code; other failures count as a lost
  // connection.
  end(ec == asio::error::eof
          ? Error{"the gateway closed the connection", ClientErrc::closed_by_gateway}
          : Error{fmt::format("connection to the gateway lost: {}", ec.message()),
                  ClientErrc::connection_lost});
}

void ClientCore::queue_write(std::string_view bytes) {
  if (write_out_) {
    outbox_.append(bytes);
    return;
  }
  actions_.write.append(bytes);
  // Set when the bytes are queued, not when the loop takes them, so a second request in the same
  // batch already goes to outbox_.
  write_out_ = true;
}

void ClientCore::end(std::optional<Error> reason) {
  // The first reason wins: a read failure that follows a write failure changes nothing.
  if (ended_) return;
  ended_ = true;
  end_reason_ = std::move(reason);
  outbox_.clear();
  actions_.write.clear();
  // routes_ is emptied before any route is told, so a later end_request() finds no entry. Unsent
  // bytes are dropped above, but health changes and touched routes remain for the final
  // take_actions().
  auto routes = std::exchange(routes_, {});
  for (auto& [id, route] : routes) {
    route->end(end_reason_);
    touch(route);
  }
}

ClientCore::Actions ClientCore::take_actions() {
  // Leaves an empty batch behind but does not touch write_out_: bytes taken here count as out
  // until on_written() or on_write_failed().
  return std::exchange(actions_, {});
}

}  // namespace quelmir::ibkr::detail
