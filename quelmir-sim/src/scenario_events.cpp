#include <fmt/format.h>

#include "depth_view.hpp"
#include "fault_bytes.hpp"
#include "gateway_core.hpp"

// What a scenario's events do to a connection, its subscriptions and the server.

namespace quelmir::sim {

void GatewayCore::fire_depth_events(Feed& feed) {
  if (!feed.depth) return;
  const int req_id = feed.depth->req_id;
  const auto sent = feed.depth->sent;
  for (const auto& event : options_.scenario) {
    if (event.scope != ScenarioScope::depth || event.after != sent) continue;
    if (event.action == ScenarioAction::halt) {
      halt_market(feed.symbol, event);
      continue;
    }
    if (event.action != ScenarioAction::notice && event.action != ScenarioAction::error) {
      fire_connection_event(event);
      continue;
    }
    send_error(req_id, event.code, event.text);
    if (!feed.depth) continue;
    if (event.code == 317) {
      // The receiver was told to empty its book: it gets the whole book again as inserts rather
      // than the rest of one it no longer holds.
      auto& depth = *feed.depth;
      depth.sent_bids.clear();
      depth.sent_asks.clear();
      if (depth.from_script) continue;
      depth.queued.clear();
      if (const auto* market = markets_.find(feed.symbol)) {
        for (const auto& change : opening_view(market->book(), depth.rows, hidden_venues_)) {
          depth.queued.push_back(change);
        }
      }
    } else if (event.code == 316) {
      // Halted: the gateway sends no more rows until the client subscribes again.
      stop_depth(feed);
    }
  }
}

void GatewayCore::fire_trade_events(Feed& feed) {
  if (!feed.trades) return;
  const int req_id = feed.trades->req_id;
  const auto sent = feed.trades->sent;
  for (const auto& event : options_.scenario) {
    if (event.scope != ScenarioScope::trades || event.after != sent) continue;
    if (event.action == ScenarioAction::error) {
      send_error(req_id, event.code, event.text);
    } else if (event.action == ScenarioAction::halt) {
      halt_market(feed.symbol, event);
    } else {
      fire_connection_event(event);
    }
  }
}

void GatewayCore::fire_connection_events() {
  for (const auto& event : options_.scenario) {
    if (event.scope == ScenarioScope::messages && event.after == messages_) {
      fire_connection_event(event);
    }
  }
}

void GatewayCore::fire_connection_event(const ScenarioEvent& event) {
  if (muted()) return;
  switch (event.action) {
    case ScenarioAction::drop:
      dropping_ = true;
      break;
    case ScenarioAction::malformed: {
      const int req_id =
          feeds_.empty() || !feeds_.front()->depth ? -1 : feeds_.front()->depth->req_id;
      pending_ += malformed_depth_frame(req_id);
      break;
    }
    case ScenarioAction::oversized:
      pending_ += oversized_frame_header();
      break;
    case ScenarioAction::stall: {
      pending_ += half_frame(version_ ? version_ : 200);
      stalled_ = true;
      break;
    }
    case ScenarioAction::broker:
      broker_message(event.code, event.text);
      break;
    case ScenarioAction::silence:
      log(fmt::format("conn {} silent", number_));
      silent_ = true;
      break;
    case ScenarioAction::restart:
      log(fmt::format("conn {} restarts the server for {} s", number_, event.seconds));
      // What is already queued may or may not get out, as from a gateway that goes down.
      dropping_ = true;
      actions_.restart_seconds = event.seconds;
      break;
    case ScenarioAction::notice:
    case ScenarioAction::error:
    case ScenarioAction::halt:  // needs a stream's symbol: fired where the stream is known
      break;
  }
}

void GatewayCore::halt_market(const std::string& symbol, const ScenarioEvent& event) {
  log(fmt::format("conn {} halts {} for {} s", number_, symbol, event.seconds));
  // The market is shared: every client's trades and quote lines of the symbol see the halt.
  markets_.halt(symbol, static_cast<HaltKind>(event.code),
                now_.steady + std::chrono::seconds(event.seconds));
}

void GatewayCore::broker_message(int code, const std::string& text) {
  log(fmt::format("conn {} broker {}", number_, code));
  // The outage starts before its message goes out: sending it may fire the scenario's next
  // event (the end of the outage), which must then find the outage under way.
  if (code == 1100) link_down_ = true;
  send_error(-1, code, text);
  if (code == 1101) {
    forget_subscriptions();
    link_down_ = false;
  } else if (code == 1102) {
    link_down_ = false;
    for (std::size_t i = 0; i < feeds_.size(); ++i) send_queued(*feeds_[i]);
  }
}

void GatewayCore::forget_subscriptions() {
  // Data lost: the gateway drops them without a word, and the client has to ask again.
  for (auto& feed : feeds_) {
    stop_depth(*feed);
    stop_trades(*feed);
  }
  while (!quotes_.empty()) stop_quotes(quotes_.front().line.req_id());
}

}  // namespace quelmir::sim
