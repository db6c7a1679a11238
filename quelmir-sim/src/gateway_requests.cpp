#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "depth_view.hpp"
#include "error_texts.hpp"
#include "gateway_core.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"
#include "quelmir/ibkr/codec/versions.hpp"
#include "tick_type.hpp"

// How the gateway answers the client's hello and each of its requests.

namespace quelmir::sim {

namespace {

namespace codec = ibkr::codec;

// Depth rows per side are limited to what a client may sensibly ask for.
constexpr int kMaxRows = 100;
constexpr int kDefaultRows = 10;
constexpr std::string_view kAccounts = "DU1234567";
constexpr int kFirstOrderId = 1;
// Market data lines an account has at the least; a request beyond them gets error 101.
constexpr std::size_t kQuoteLines = 100;
constexpr int kLiveData = 1;
constexpr int kDelayedData = 3;
constexpr int kDelayedFrozenData = 4;
// What TICK_REQ_PARAMS tells of a US stock at SMART: its price grid, the code of the venues
// behind its best bid and offer (live gateways send 9c0001 for NASDAQ listings, which the sim's
// symbols mostly are, and a60001 for ARCA ones), and the snapshot permissions.
constexpr double kMinTick = 0.01;
constexpr std::string_view kBboExchange = "9c0001";
constexpr int kSnapshotPermissions = 3;
constexpr std::string_view kRtVolumeTick = "233";
// Said to every client before anything else of the API: whoever connects must be able to tell
// this market from the broker's.
constexpr std::string_view kSimulatorNotice =
    "Simulated gateway (quelmir-sim): the market data is made up, not the broker's";

std::string connection_time(std::chrono::system_clock::time_point wall) {
  const std::time_t now = std::chrono::system_clock::to_time_t(wall);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y%m%d %H:%M:%S GMT", &utc);
  return text;
}

std::string hello_text(const codec::ClientHello& hello) {
  auto text = hello.min_version == hello.max_version
                  ? fmt::format("v{}", hello.min_version)
                  : fmt::format("v{}..{}", hello.min_version, hello.max_version);
  if (!hello.options.empty()) text += " " + hello.options;
  return text;
}

// What the log tells of a future beyond its root: whichever of the month, the local symbol and the
// conId the request gave.
std::string described_future(const codec::Contract& contract) {
  if (contract.sec_type != "FUT") return {};
  std::string text = " FUT";
  if (!contract.last_trade_date_or_contract_month.empty()) {
    text += " " + contract.last_trade_date_or_contract_month;
  }
  if (!contract.local_symbol.empty()) text += " " + contract.local_symbol;
  if (contract.con_id != 0) text += fmt::format(" con_id={}", contract.con_id);
  if (!contract.exchange.empty()) text += " @" + contract.exchange;
  return text;
}

// Whether a generic tick list ("100,233,236") names `tick`.
bool asks_for(std::string_view list, std::string_view tick) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (list.substr(0, comma) == tick) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// IB's 10089 to an account that could have delayed data says so, and names the line it refused.
std::string delayed_available(const Instrument& instrument) {
  const auto& record = instrument.record;
  return fmt::format("{}Delayed market data is available.{} {}.{}/TOP/ALL", error_text(10089),
                     instrument.name, record ? record->primary_exchange : "",
                     record ? record->market_name : "");
}

// CME shows ten price levels a side.
constexpr int kFutureRows = 10;

}  // namespace

bool GatewayCore::on_frame(std::string_view payload) {
  if (version_ == 0) return on_hello(payload);
  auto request = codec::decode_client_request(payload, version_);
  if (!request) {
    log(fmt::format("conn {} error: {}", number_, request.error().message));
    return false;
  }
  std::visit([this](const auto& r) { on_request(r); }, *request);
  return true;
}

bool GatewayCore::on_hello(std::string_view payload) {
  auto hello = codec::decode_client_hello(payload);
  if (!hello) {
    log(fmt::format("conn {} error: {}", number_, hello.error().message));
    return false;
  }
  log(fmt::format("recv HELLO {}", hello_text(*hello)));
  const int lowest = std::min(codec::kMinServerVersion, options_.max_version);
  const auto version = codec::negotiate_version(*hello, lowest, options_.max_version);
  if (!version) {
    log(fmt::format("conn {} error: no common version (client {}, sim v{}..{})", number_,
                    hello_text(*hello), lowest, options_.max_version));
    return false;
  }
  version_ = *version;
  if (options_.no_handshake) silent_ = true;
  if (muted()) return true;
  pending_ += codec::encode_server_hello({version_, connection_time(now_.wall)});
  ++messages_;
  fire_connection_events();
  return true;
}

void GatewayCore::on_request(const codec::StartApi& request) {
  log(fmt::format("recv START_API client_id={}", request.client_id));
  if (options_.close_in_handshake) {
    dropping_ = true;  // the server hello still goes out first, as from a real gateway
    return;
  }
  if (started_api_) return;
  started_api_ = true;
  const auto& refused = options_.refuse_client_ids;
  if (std::find(refused.begin(), refused.end(), request.client_id) != refused.end()) {
    send_error(-1, 326);
    dropping_ = true;
    return;
  }
  send_error(-1, codec::kSimulatorNoticeCode, std::string(kSimulatorNotice));
  emit(codec::ManagedAccounts{{std::string(kAccounts)}});
  emit(codec::NextValidId{kFirstOrderId});
  for (const int code : {2104, 2106, 2158}) send_error(-1, code);
}

void GatewayCore::on_request(const codec::ReqContractData& request) {
  log(fmt::format("recv REQ_CONTRACT_DATA req_id={} symbol={}{}", request.req_id,
                  request.contract.symbol, described_future(request.contract)));
  if (options_.no_contract_answer) return;
  const bool future = request.contract.sec_type == "FUT";
  const auto* stock = future ? nullptr : find_symbol(request.contract.symbol);
  auto records = future  ? futures_named(request.contract, today())
                 : stock ? stock->records
                         : std::vector<codec::ContractDetails>{};
  // A stock the sim knows may have no record at all; a future it does not list has none.
  if (records.empty() && !stock) {
    send_error(request.req_id, 200);
    return;
  }
  for (auto& record : records) {
    if (record.long_name.size() < options_.long_name_bytes) {
      record.long_name.resize(options_.long_name_bytes, 'W');
    }
    emit(codec::ContractData{request.req_id, std::move(record)});
  }
  emit(codec::ContractDataEnd{request.req_id});
}

void GatewayCore::on_request(const codec::ReqMktDepth& request) {
  log(fmt::format("recv REQ_MKT_DEPTH req_id={} symbol={}{} rows={} smart={}", request.req_id,
                  request.contract.symbol, described_future(request.contract), request.num_rows,
                  request.is_smart_depth ? 1 : 0));
  // SMART gathers the depth of stock exchanges only.
  if (request.contract.sec_type == "FUT" && request.is_smart_depth) {
    send_error(request.req_id, 10092);
    return;
  }
  const auto instrument =
      streamable(request.req_id, request.contract, options_.reject_depth, depth_refused_);
  if (!instrument) return;
  const auto& symbol = instrument->name;
  const int rows = std::clamp(request.num_rows, 1, instrument->future ? kFutureRows : kMaxRows);
  // Opened before the stream exists, so that the rows a deeper book takes reach only the others.
  const auto& market =
      markets_.open(symbol, instrument->start_price_cents, rows, now_.steady, instrument->grid);
  auto& feed = feed_for(symbol, true);
  feed.depth = DepthStream{
      request.req_id, rows, request.is_smart_depth, instrument->future, 0, {}, false, {}, {}};
  auto& queued = feed.depth->queued;
  if (!options_.depth_script.empty()) {
    feed.scripted = true;
    feed.depth->from_script = true;
    for (const auto& row : options_.depth_script) queued.push_back(row.change());
  } else {
    // The whole book the subscription asks for goes out at once, as from a gateway.
    for (const auto& change : opening_view(market.book(), rows, hidden_venues_)) {
      queued.push_back(change);
    }
  }
  if (request.is_smart_depth) {
    send_error(request.req_id, 2152, depth_exchanges_notice(options_.missing_depth_venues));
  }
  fire_depth_events(feed);
  send_queued(feed);
  stop_at_cap(feed);
}

void GatewayCore::on_request(const codec::CancelMktDepth& request) {
  log(fmt::format("recv CANCEL_MKT_DEPTH req_id={}", request.req_id));
  if (auto* feed = feed_with(&Feed::depth, request.req_id)) stop_depth(*feed);
}

void GatewayCore::on_request(const codec::ReqTickByTickData& request) {
  log(fmt::format("recv REQ_TICK_BY_TICK_DATA req_id={} symbol={}{} type={}", request.req_id,
                  request.contract.symbol, described_future(request.contract), request.tick_type));
  if (!tick_type_of(request.tick_type)) {
    send_error(request.req_id, 10189,
               fmt::format("{} Unknown tick type '{}'.", error_text(10189), request.tick_type));
    return;
  }
  const auto instrument =
      streamable(request.req_id, request.contract, options_.reject_ticks, ticks_refused_);
  if (!instrument) return;
  const auto& symbol = instrument->name;
  // Only a request that streams takes the symbol's turn: one refused got nothing to space.
  if (tick_pacer_.wait_for(symbol, now_.steady) > Clock::duration::zero()) {
    send_error(request.req_id, 10190);
    return;
  }
  tick_pacer_.asked(symbol, now_.steady);
  markets_.open(symbol, instrument->start_price_cents, kDefaultRows, now_.steady, instrument->grid);
  auto& feed = feed_for(symbol, false);
  feed.trades = TradeStream{request.req_id, request.tick_type, 0, {}, 0, {}};
  fire_trade_events(feed);
  stop_trades_at_cap(feed);
  if (feed.trades && !options_.trade_script.empty()) {
    const auto type = tick_type_of(request.tick_type);
    if (type != codec::TickByTickType::last && type != codec::TickByTickType::all_last) {
      // Only a stream of prints plays the script.
      feed.trades->next_scripted = options_.trade_script.size();
    } else {
      feed.trades->next_scripted_at = now_.steady + options_.trade_script.front().after;
      play_trade_script(feed);
    }
  }
}

void GatewayCore::on_request(const codec::CancelTickByTickData& request) {
  log(fmt::format("recv CANCEL_TICK_BY_TICK_DATA req_id={}", request.req_id));
  if (auto* feed = feed_with(&Feed::trades, request.req_id)) stop_trades(*feed);
}

void GatewayCore::on_request(const codec::ReqCurrentTime& /*request*/) {
  log(fmt::format("recv REQ_CURRENT_TIME"));
  emit(codec::CurrentTime{unix_seconds()});
}

void GatewayCore::on_request(const codec::ReqMktData& request) {
  log(fmt::format("recv REQ_MKT_DATA req_id={} symbol={}{} generic={} snapshot={}", request.req_id,
                  request.contract.symbol, described_future(request.contract),
                  request.generic_ticks, request.snapshot ? 1 : 0));
  if (quote_with(request.req_id)) {
    send_error(request.req_id, 322);
    return;
  }
  if (quotes_.size() >= kQuoteLines) {
    send_error(request.req_id, 101);
    return;
  }
  if (request.snapshot && !request.generic_ticks.empty()) {
    send_error(request.req_id, 321);
    return;
  }
  const auto instrument = instrument_named(request.contract, today());
  if (!instrument) {
    send_error(request.req_id, 200);
    return;
  }
  const auto data = quote_entitlement(request.req_id, *instrument);
  if (!data) return;
  const bool delayed = *data == QuoteData::delayed;
  const auto& symbol = instrument->name;
  markets_.open(symbol, instrument->start_price_cents, kDefaultRows, now_.steady, instrument->grid);
  markets_.settle_halts(now_.steady);
  // A future's line is one exchange's: no code of SMART's venues to tell.
  if (instrument->future) {
    emit(codec::TickReqParams{request.req_id, instrument->record->min_tick, "",
                              kSnapshotPermissions});
  } else {
    emit(codec::TickReqParams{request.req_id, kMinTick, std::string(kBboExchange),
                              kSnapshotPermissions});
  }
  if (market_data_type_) {
    emit(codec::MarketDataType{request.req_id, delayed ? kDelayedData : kLiveData});
  }
  const bool rt_volume = asks_for(request.generic_ticks, kRtVolumeTick);
  const auto volume_unit = instrument->future ? kContractsPerVolumeUnit : kSharesPerVolumeUnit;
  quotes_.push_back({symbol,
                     QuoteLine({request.req_id, delayed, rt_volume, volume_unit}),
                     0,
                     now_.steady + kQuoteSampling,
                     {}});
  send_quote(request.req_id);
  if (request.snapshot) {
    // One picture, at once; a gateway takes up to 11 s to gather it.
    emit(codec::TickSnapshotEnd{request.req_id});
    stop_quotes(request.req_id);
  }
}

std::optional<GatewayCore::QuoteData> GatewayCore::quote_entitlement(int req_id,
                                                                     const Instrument& instrument) {
  const bool wants_delayed =
      market_data_type_ == kDelayedData || market_data_type_ == kDelayedFrozenData;
  switch (options_.quote_permission) {
    case QuotePermission::live:
      // The account has live data: that is what it gets, whatever type it asked for.
      return QuoteData::live;
    case QuotePermission::delayed:
      if (wants_delayed) {
        send_error(req_id, 10167);
        return QuoteData::delayed;
      }
      send_error(req_id, 10089, delayed_available(instrument));
      return std::nullopt;
    case QuotePermission::none:
      send_error(req_id, wants_delayed ? 10168 : 10089);
      return std::nullopt;
  }
  return std::nullopt;
}

void GatewayCore::on_request(const codec::CancelMktData& request) {
  log(fmt::format("recv CANCEL_MKT_DATA req_id={}", request.req_id));
  if (!quote_with(request.req_id)) {
    send_error(request.req_id, 300, fmt::format("{}{}", error_text(300), request.req_id));
    return;
  }
  stop_quotes(request.req_id);
}

void GatewayCore::on_request(const codec::ReqMarketDataType& request) {
  log(fmt::format("recv REQ_MARKET_DATA_TYPE type={}", request.market_data_type));
  market_data_type_ = request.market_data_type;
}

void GatewayCore::on_request(const codec::UnknownRequest& request) {
  log(fmt::format("recv UNKNOWN id={}", request.id));
}

std::optional<Instrument> GatewayCore::streamable(int req_id, const codec::Contract& contract,
                                                  std::optional<int> reject_code,
                                                  std::int64_t& refused) {
  if (reject_code && (!options_.reject_count || refused < *options_.reject_count)) {
    ++refused;
    send_error(req_id, *reject_code);
    return std::nullopt;
  }
  auto instrument = instrument_named(contract, today());
  if (!instrument) send_error(req_id, 200);
  return instrument;
}

Date GatewayCore::today() const {
  return options_.today.value_or(utc_date(now_.wall));
}

template <class Stream>
GatewayCore::Feed* GatewayCore::feed_with(std::optional<Stream> Feed::*stream, int req_id) {
  for (auto& feed : feeds_) {
    const auto& s = (*feed).*stream;
    if (s && s->req_id == req_id) return feed.get();
  }
  return nullptr;
}

GatewayCore::Feed& GatewayCore::feed_for(const std::string& symbol, bool for_depth) {
  // A symbol's depth and trades pair up on one feed, so that a depth script quiets both.
  for (auto& feed : feeds_) {
    if (feed->done || feed->symbol != symbol) continue;
    if (for_depth ? !feed->depth : !feed->trades) return *feed;
  }
  feeds_.push_back(std::make_unique<Feed>(Feed{symbol, {}, {}, false, false}));
  return *feeds_.back();
}

}  // namespace quelmir::sim
