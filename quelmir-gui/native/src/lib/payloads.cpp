/*
 * Writes the records bound for the page as JSON trees and turns trees into text. Json is the
 * ordered variant, so the order of the assignments is the order of the keys on the wire. Small
 * helpers map absent optionals and non-finite doubles to null, which keeps each key present.
 * Larger records nest smaller ones through the same to_json overloads, and the depth record also
 * adds figures computed from its levels while it is being written.
 */
#include "payloads.hpp"

#include <cmath>
#include <quelmir/book/depth_metrics.hpp>

namespace quelmir::app {
namespace {

// JSON has no NaN or infinity.
Json number(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// An absent value and a NaN or infinite one both come out as null, so the page cannot tell them
// apart.
Json number(const std::optional<double>& value) {
  return value ? number(*value) : Json(nullptr);
}

// Presence decides, not the value: a held 0 is written as 0. For a level's "added", that separates
// no size having come from nothing being known yet.
Json whole(const std::optional<std::int64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Each level as the book has it, then how far it reaches from the touch, then what traded there
// and how it moved.
Json levels(const std::vector<AggregatedLevel>& side, const std::vector<LevelReach>& reach,
            const std::vector<LevelFlow>& flows) {
  // `side`, `reach` and `flows` are matched by position. `reach` is indexed without a check and
  // must have an entry for every level, while `flows` may be shorter: with three levels and two
  // flows, the third level gets traded 0, bought 0, and null for added and pulled.
  Json array = Json::array();
  for (std::size_t n = 0; n < side.size(); ++n) {
    Json level = to_json(side[n]);
    level["cumulative_size"] = reach[n].cumulative_size;
    level["sweep_price"] = number(reach[n].sweep_price);
    const LevelFlow flow = n < flows.size() ? flows[n] : LevelFlow{};
    level["traded"] = flow.traded;
    level["bought"] = flow.bought;
    level["added"] = whole(flow.added);
    level["pulled"] = whole(flow.pulled);
    array.push_back(std::move(level));
  }
  return array;
}

Json cross_text(BookCross cross) {
  switch (cross) {
    case BookCross::locked:
      return "locked";
    case BookCross::crossed:
      return "crossed";
    // Leaves the switch for the shared null below, so an uncrossed book has the key "cross" with
    // no text.
    case BookCross::none:
      break;
  }
  return nullptr;
}

}  // namespace

// Nested records go through their own overloads, so a page that starts late reads "quote" and
// "access" here in the same shape as in the events that carry them.
Json to_json(const StatePayload& payload) {
  Json json = Json::object();
  json["symbol"] = text(payload.symbol);
  json["connected"] = payload.connected;
  json["depth"] = payload.depth;
  json["ibkr_rows"] = payload.ibkr_rows;
  json["company_info"] = payload.company_info ? to_json(*payload.company_info) : Json(nullptr);
  json["health"] = payload.health ? to_json(*payload.health) : Json(nullptr);
  json["command_line"] = text(payload.command_line);
  json["quote"] = payload.quote ? to_json(*payload.quote) : Json(nullptr);
  json["access"] = payload.access ? to_json(*payload.access) : Json(nullptr);
  json["instrument"] = text(payload.instrument);
  return json;
}

Json to_json(const CompanyInfoPayload& payload) {
  Json json = Json::object();
  json["long_name"] = payload.long_name;
  json["industry"] = payload.industry;
  json["category"] = payload.category;
  json["time_zone"] = payload.time_zone;
  json["contract_month"] = payload.contract_month;
  json["price_decimals"] = payload.price_decimals;
  json["min_tick"] = payload.min_tick;
  return json;
}

Json to_json(const ConnectionStatusPayload& payload) {
  Json json = Json::object();
  json["connected"] = payload.connected;
  json["symbol"] = text(payload.symbol);
  json["ibkr_rows"] = payload.ibkr_rows;
  json["gateway"] = text(payload.gateway);
  json["instrument"] = text(payload.instrument);
  return json;
}

Json to_json(const DepthUpdatePayload& payload) {
  Json json = Json::object();
  // Derived here from the levels the payload holds, so the figures always match them.
  const auto metrics =
      depth_metrics(payload.bids, payload.asks, payload.best_bid, payload.best_ask);
  // The levels, their metrics and their flows must stay in the same order. Sorting or trimming one
  // of them alone would attach figures to the wrong price.
  json["bids"] = levels(payload.bids, metrics.bids, payload.bid_flow);
  json["asks"] = levels(payload.asks, metrics.asks, payload.ask_flow);
  json["spread"] = number(payload.spread);
  json["best_bid"] = number(payload.best_bid);
  json["best_ask"] = number(payload.best_ask);
  json["update_count"] = payload.update_count;
  json["bid_total"] = metrics.bid_total;
  json["ask_total"] = metrics.ask_total;
  json["max_level_size"] = metrics.max_level_size;
  json["imbalance"] = number(metrics.imbalance);
  json["cross"] = cross_text(metrics.cross);
  return json;
}

Json to_json(const AggregatedLevel& level) {
  Json exchanges = Json::array();
  // Each exchange becomes a two-element array, name first, in the container's own order. A name
  // that occurs twice would keep both entries, which an object keyed by name would not.
  for (const auto& [name, size] : level.exchanges) exchanges.push_back(Json::array({name, size}));
  Json json = Json::object();
  json["price"] = number(level.price);
  json["total_size"] = level.total_size;
  json["exchanges"] = std::move(exchanges);
  return json;
}

Json to_json(const TradePayload& payload) {
  const TradeUpdate& trade = payload.trade;
  Json json = Json::object();
  json["time"] = trade.time;
  json["price"] = number(trade.price);
  json["size"] = trade.size;
  json["exchange"] = trade.exchange;
  json["unix_time"] = trade.unix_time;
  json["arrived_ms"] = trade.arrived_ms;
  const auto& side = payload.aggression.side;
  // With no side the key is null, but "side_certain" and "delta" are still written.
  json["side"] = side ? Json(side_name(*side)) : Json(nullptr);
  json["side_certain"] = payload.aggression.certain;
  json["delta"] = payload.delta;
  // A book that was not live says nothing of where the print hit.
  const Touch& touch = payload.touch;
  json["bid"] = touch.live ? number(touch.bid) : Json(nullptr);
  json["ask"] = touch.live ? number(touch.ask) : Json(nullptr);
  return json;
}

Json to_json(const FeedHealthPayload& payload) {
  Json json = Json::object();
  json["state"] = payload.state;
  json["reason"] = text(payload.reason);
  // Tests for presence, so an attempt numbered 0 would be written as 0 and not as null.
  json["attempt"] = payload.attempt ? Json(*payload.attempt) : Json(nullptr);
  json["retry_in_s"] = number(payload.retry_in_s);
  return json;
}

Json to_json(const QuoteUpdatePayload& payload) {
  Json json = Json::object();
  json["last"] = number(payload.last);
  json["last_size"] = whole(payload.last_size);
  json["change"] = number(payload.change);
  json["change_pct"] = number(payload.change_pct);
  json["volume"] = whole(payload.volume);
  json["vwap"] = number(payload.vwap);
  json["high"] = number(payload.high);
  json["low"] = number(payload.low);
  json["open"] = number(payload.open);
  json["prior_close"] = number(payload.prior_close);
  json["halt"] = halt_name(payload.halt);
  json["data_type"] = data_type_name(payload.data_type);
  json["reason"] = text(payload.reason);
  return json;
}

Json to_json(const MarketAccessPayload& payload) {
  Json json = Json::object();
  json["depth"] = payload.depth;
  json["depth_reason"] = text(payload.depth_reason);
  json["tape"] = payload.tape;
  json["tape_reason"] = text(payload.tape_reason);
  // Null tells the page that no venue list is held. A list that came is an object with all three
  // keys, even if they hold nothing.
  if (const auto& venues = payload.venues) {
    Json listed = Json::object();
    listed["depth"] = venues->depth;
    listed["top"] = venues->top;
    listed["need_permissions"] = venues->need_permissions;
    json["venues"] = std::move(listed);
  } else {
    json["venues"] = nullptr;
  }
  return json;
}

Json to_json(const HeatmapColumnPayload& payload) {
  // Levels go out as bare pairs, price first: 300 shares at 101.5 become [101.5,300]. A non-finite
  // price turns into null inside its pair, so the size stays in second place.
  const auto side = [](const std::vector<std::pair<double, std::int64_t>>& levels) {
    Json array = Json::array();
    for (const auto& [price, size] : levels) array.push_back(Json::array({number(price), size}));
    return array;
  };
  Json trades = Json::array();
  for (const auto& print : payload.trades) {
    // The third element is null when the side is unknown, so every print has three elements and
    // can be read by position.
    trades.push_back(Json::array({number(print.price), print.shares,
                                  print.side ? Json(side_name(*print.side)) : Json(nullptr)}));
  }
  Json json = Json::object();
  json["second"] = payload.second;
  json["bids"] = side(payload.bids);
  json["asks"] = side(payload.asks);
  json["best_bid"] = number(payload.best_bid);
  json["best_ask"] = number(payload.best_ask);
  json["trades"] = std::move(trades);
  json["live"] = payload.live;
  return json;
}

std::string dump_json(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quelmir::app
