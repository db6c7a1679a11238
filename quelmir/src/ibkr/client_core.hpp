#pragma once

// The client's whole state machine after the handshake, without a socket, a timer or a thread:
// bytes read, writes done, the time, and the callers' requests and cancels go in; what to write,
// which routes to hand over, how the gateway's health changed, when to be woken next and how the
// connection ended come out. The socket loop (connection.cpp) only performs what it says, all on
// one strand, so nothing in here needs a lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "quelmir/ibkr/client.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/gateway_health.hpp"
#include "quelmir/ibkr/link_watch.hpp"
#include "quelmir/ibkr/market_venues.hpp"
#include "quelmir/ibkr/skip_report.hpp"
#include "quelmir/result.hpp"
#include "read_pacing.hpp"
#include "route.hpp"

namespace quelmir::ibkr::detail {

class ClientCore {
 public:
  using Clock = std::chrono::steady_clock;

  // A probe is answered within milliseconds by a healthy gateway; one unanswered this long
  // already says the feed cannot be trusted, before the watch gives the link up.
  static constexpr Clock::duration kSuspectAfter = std::chrono::seconds(2);
  // Messages of one kind that keep failing to decode for this long, with no pause this long
  // between two failures, show the feed stale; this long without a failure ends it. Readable
  // messages of the kind in between do not count: a gateway that sends a bad row in every book
  // leaves the book empty however many good rows come with it.
  static constexpr Clock::duration kUnreadableAfter = std::chrono::seconds(10);

  // What the loop has to do; take_actions() hands it over and starts a new list.
  struct Actions {
    std::string write;  // write these bytes now (only while no earlier write is out)
    std::vector<std::shared_ptr<Route>> hand_over;  // in the order they were first touched
    std::optional<GatewayHealthView> health;        // the health changed to this
    std::optional<std::uint64_t> data_lost;         // the gateway's data-lost count is now this
    std::optional<MarketVenues> venues;             // the gateway listed other venues than before
  };

  // `frames` holds what the handshake's last read brought beyond its own frames.
  ClientCore(int server_version, const ClientOptions& options, codec::FrameReader frames,
             Clock::time_point now);

  // Events, in the order they happen.
  void on_read(std::string_view bytes, Clock::time_point now);
  void on_read_failed(const std::error_code& ec);
  void on_written(Clock::time_point now);
  void on_write_failed(const std::error_code& ec);
  void on_timer(Clock::time_point now);
  // A request of a caller, already encoded with its id (unique on the connection).
  void open_request(std::int32_t id, std::shared_ptr<Route> route, std::string bytes);
  // Stops routing `id`; the encoded cancel (when not empty) goes out if the request was open.
  void end_request(std::int32_t id, std::string cancel);
  // Ends the connection once what is queued has been written.
  void close();
  // The loop waits for a consumer to make room and reads nothing meanwhile: the silence that
  // follows is ours, not the gateway's, so the link and frame clocks stop until resume().
  void hold();
  void resume(Clock::time_point now);

  Actions take_actions();
  // How long the loop lets the socket gather before its next read (ReadPacing).
  Clock::duration read_hold() const { return read_hold_; }
  // When on_timer() can next have something to do; max() when nothing is due.
  Clock::time_point next_wake() const;
  bool ended() const { return ended_; }
  // Why it ended: empty for a local close.
  const std::optional<Error>& end_reason() const { return end_reason_; }
  int server_version() const { return server_version_; }
  // Unreadable messages no request could be named for: skipped without disturbing any.
  std::uint64_t unroutable_losses() const { return unroutable_losses_; }

 private:
  struct Unreadable {
    Clock::time_point since;
    Clock::time_point last;
    bool shown = false;
  };

  // The number of whole frames taken.
  std::size_t take_frames(Clock::time_point now);
  void dispatch(std::string_view payload, Clock::time_point now);
  // Numbers a depth row or a trade by its place among those routed on the connection.
  void stamp(codec::ServerMessage& message);
  void lost(std::string_view payload, const Error& why, Clock::time_point now);
  void note_health(const codec::ServerMessage& message, bool for_request);
  void note_venues(const codec::ServerMessage& message);
  void apply(GatewayHealth::Reaction reaction);
  void touch(const std::shared_ptr<Route>& route);
  void queue_write(std::string_view bytes);
  void end(std::optional<Error> reason);

  const int server_version_;
  const ClientOptions options_;
  codec::FrameReader frames_;
  LinkWatch link_watch_;
  GatewayHealth gateway_health_;
  SkipReport skips_;

  std::unordered_map<std::int32_t, std::shared_ptr<Route>> routes_;
  SocketOrder arrived_;  // the depth rows and trades routed so far
  Actions actions_;
  std::string outbox_;
  bool write_out_ = false;
  bool close_requested_ = false;
  bool ended_ = false;
  std::optional<Error> end_reason_;

  bool held_ = false;
  std::optional<Clock::time_point> last_read_at_;
  Clock::duration read_hold_ = Clock::duration::zero();
  // When the frame that is not yet whole began to arrive; none between frames.
  std::optional<Clock::time_point> partial_since_;
  std::optional<Clock::time_point> suspect_at_;  // an unanswered probe makes the feed stale
  bool link_marked_silent_ = false;
  bool data_clears_a_cause_ = false;  // a competing session ends when data flows again
  std::uint64_t data_lost_count_ = 0;
  std::map<int, Unreadable> unreadable_;  // by message id
  std::uint64_t unroutable_losses_ = 0;
  std::optional<MarketVenues> venues_;  // the gateway's latest list
};

}  // namespace quelmir::ibkr::detail
