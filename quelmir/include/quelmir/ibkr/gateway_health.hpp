#pragma once

// Whether the feed can be trusted right now, judged from what the gateway says about its own
// links (connection-wide broker codes) and from what the link watch sees. A stale feed keeps
// its book on screen, marked, rather than emptied: most outages end within seconds.

#include <array>
#include <cstdint>
#include <string>

namespace quelmir::ibkr {

enum class HealthKind { live, stale };

struct GatewayHealthView {
  HealthKind kind = HealthKind::live;
  std::string reason;  // empty when live; else the most important cause
  friend bool operator==(const GatewayHealthView&, const GatewayHealthView&) = default;
};

class GatewayHealth {
 public:
  struct Reaction {
    bool changed = false;      // view() differs from before the call
    bool resubscribe = false;  // the gateway lost its data: every subscription is asked again
    friend bool operator==(const Reaction&, const Reaction&) = default;
  };

  // An error code from the gateway, connection-wide or for one of the feed's requests.
  Reaction on_broker_code(std::int32_t code);
  // Silence with an unanswered probe. The reason says no more than that: the page counts how
  // long the data on screen has been old.
  Reaction on_link_silent();
  Reaction on_link_alive();
  // A depth row or a trade for the feed: another session no longer holds its data.
  Reaction on_data();
  // Messages of some kind have not decoded for a while (`reason` says which), and again once
  // they do.
  Reaction on_unreadable(std::string reason);
  Reaction on_readable();
  // Every cause is kept until its own end; the view names the most important one left: link
  // silence, then the IB servers, then a competing session, then unreadable messages, then a
  // broken farm.
  GatewayHealthView view() const;

 private:
  Reaction reaction_since(const GatewayHealthView& before, bool resubscribe = false) const;

  bool link_silent_ = false;
  bool servers_unreachable_ = false;
  bool competing_session_ = false;
  std::string unreadable_;             // why, while messages do not decode
  std::array<bool, 3> farm_broken_{};  // market data, historical data, security definitions
};

}  // namespace quelmir::ibkr
