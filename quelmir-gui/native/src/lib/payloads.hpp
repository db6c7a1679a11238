#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "aggressor_rule.hpp"
#include "heatmap_column.hpp"
#include "level_flow.hpp"
#include "quelmir/book/orderstack.hpp"
#include "quelmir/ibkr/market_venues.hpp"
#include "quelmir/ibkr/trade_update.hpp"
#include "quote_line.hpp"

// The records that cross to the viewer page. Each is written as a JSON object whose keys are
// the field names in declaration order; an absent optional is null with its key present.
namespace quelmir::app {

struct CompanyInfoPayload {
  std::string long_name;
  std::string industry;
  std::string category;
  // The exchange's time zone as the broker names it ("US/Eastern"); empty when not known.
  std::string time_zone{};
  // A future's month as traders read it ("Mar 2027"); empty for a stock.
  std::string contract_month{};
  // The digits after the point every price of the instrument needs.
  int price_decimals = 4;
  // The instrument's price step as its contract details give it; 0 when they give none.
  double min_tick = 0;

  friend bool operator==(const CompanyInfoPayload&, const CompanyInfoPayload&) = default;
};

// Whether what the page shows is live: "live", "stale" (the feed is up but IB, a data farm or
// the link is not) or "reconnecting" (the feed ended unasked and is being started again).
struct FeedHealthPayload {
  std::string state;
  std::optional<std::string> reason{};
  std::optional<int> attempt{};
  std::optional<double> retry_in_s{};

  friend bool operator==(const FeedHealthPayload&, const FeedHealthPayload&) = default;
};

// What the account may see of the instrument ("market-access"): whether the broker gave the
// book ("depth") and the tape, each "ok" or "refused" with the gateway's words, and the venues
// of the gateway's latest list of them (none before one came).
struct MarketAccessPayload {
  std::string depth = "ok";
  std::optional<std::string> depth_reason{};
  std::string tape = "ok";
  std::optional<std::string> tape_reason{};
  std::optional<ibkr::MarketVenues> venues{};

  friend bool operator==(const MarketAccessPayload&, const MarketAccessPayload&) = default;
};

// The reply of get_state.
struct StatePayload {
  std::optional<std::string> symbol;
  bool connected = false;
  std::uint64_t depth = 0;
  std::int32_t ibkr_rows = 0;
  std::optional<CompanyInfoPayload> company_info;
  std::optional<FeedHealthPayload> health{};  // none before the first feed and after a Disconnect
  // A command line not taken as written ("Unknown option --prot; starting with defaults").
  std::optional<std::string> command_line{};
  // The latest "quote-update" and "market-access" of the feed, for a page that starts late.
  std::optional<QuoteUpdatePayload> quote{};
  std::optional<MarketAccessPayload> access{};
  // What the feed follows, once looked up: the stock's symbol, or a future's local symbol
  // ("ESH7") where `symbol` is what the user typed ("/ES").
  std::optional<std::string> instrument{};

  friend bool operator==(const StatePayload&, const StatePayload&) = default;
};

struct ConnectionStatusPayload {
  bool connected = false;
  std::optional<std::string> symbol;
  std::int32_t ibkr_rows = 0;
  // Which gateway answered ("127.0.0.1:7497, TWS paper"); none while not connected.
  std::optional<std::string> gateway{};
  // What the feed follows (see StatePayload); none while not connected.
  std::optional<std::string> instrument{};

  friend bool operator==(const ConnectionStatusPayload&, const ConnectionStatusPayload&) = default;
};

struct DepthUpdatePayload {
  std::vector<AggregatedLevel> bids;  // highest price first
  std::vector<AggregatedLevel> asks;  // lowest price first
  std::optional<double> spread;
  std::optional<double> best_bid;
  std::optional<double> best_ask;
  std::uint64_t update_count = 0;
  // What traded at each level and how it moved, one entry per level of `bids` and `asks`; each
  // level's JSON object ends with them ("traded", "bought", "added", "pulled"), a level without
  // an entry as nothing traded and nothing known of its moves.
  std::vector<LevelFlow> bid_flow{};
  std::vector<LevelFlow> ask_flow{};

  friend bool operator==(const DepthUpdatePayload&, const DepthUpdatePayload&) = default;
};

// A trade as the page gets it: the print's own fields ("unix_time" and "arrived_ms" among them),
// then who took it ("side": "buy", "sell" or null; "side_certain"), the shares bought minus sold
// since the connect, this trade's included ("delta"), and the touch it was weighed against
// ("bid", "ask"), each null unless the book was live and had that side.
struct TradePayload {
  TradeUpdate trade;
  Aggression aggression{};
  std::int64_t delta = 0;
  Touch touch{};
};

using Json = nlohmann::ordered_json;

Json to_json(const StatePayload& payload);
Json to_json(const CompanyInfoPayload& payload);
Json to_json(const ConnectionStatusPayload& payload);
Json to_json(const DepthUpdatePayload& payload);
Json to_json(const AggregatedLevel& level);
Json to_json(const TradePayload& payload);
Json to_json(const FeedHealthPayload& payload);
Json to_json(const QuoteUpdatePayload& payload);
Json to_json(const MarketAccessPayload& payload);
// {"second", "bids": [[price, size], ...], "asks": [...], "best_bid", "best_ask",
//  "trades": [[price, shares, "buy"|"sell"|null], ...], "live"}
Json to_json(const HeatmapColumnPayload& payload);

// The one way JSON leaves the process. Strings that are not valid UTF-8 (a broker text, say)
// have their bad bytes replaced by U+FFFD instead of failing, so writing never throws.
std::string dump_json(const Json& json);

}  // namespace quelmir::app
