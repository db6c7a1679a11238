#include "gateway_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "depth_view.hpp"
#include "error_texts.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"
#include "quelmir/ibkr/codec/versions.hpp"

namespace quelmir::sim {

namespace {

namespace codec = ibkr::codec;

// A market of the connection's own fills what is due out to about this many bytes a write:
// large enough that a client benchmark measures the client, small enough that replies to
// requests are not held up for long.
constexpr std::size_t kBatchBytes = 256 * 1024;
// Depth rows per side are limited to what a client may sensibly ask for.
constexpr int kMaxRows = 100;
constexpr int kDefaultRows = 10;
constexpr std::string_view kAccounts = "DU1234567";
constexpr int kFirstOrderId = 1;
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

std::optional<codec::TickByTickType> tick_type_of(std::string_view name) {
  if (name == "Last") return codec::TickByTickType::last;
  if (name == "AllLast") return codec::TickByTickType::all_last;
  if (name == "BidAsk") return codec::TickByTickType::bid_ask;
  if (name == "MidPoint") return codec::TickByTickType::mid_point;
  return std::nullopt;
}

// The size quoted at a side's best price, summed over the venues quoting it.
double size_at_best(const BookWalk& walk, Side side) {
  const auto best = walk.best(side);
  std::int64_t size = 0;
  for (const auto& row : walk.rows(side)) {
    if (best && row.price_cents == *best) size += row.size;
  }
  return static_cast<double>(size);
}

}  // namespace

GatewayTime GatewayTime::now() {
  return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

GatewayCore::GatewayCore(const SimOptions& options, int number, MarketHub& markets)
    : options_(options), number_(number), markets_(markets) {}

void GatewayCore::start(const GatewayTime& now) {
  now_ = now;
  fire_connection_events();
}

void GatewayCore::on_read(std::string_view bytes, const GatewayTime& now) {
  now_ = now;
  frames_.feed(bytes);
  while (!closed_) {
    auto frame = frames_.next();
    if (!frame) {
      log(fmt::format("conn {} error: {}", number_, frame.error().message));
      close();
      return;
    }
    if (!*frame) return;
    if (!on_frame(**frame)) close();
  }
}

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
  log(fmt::format("recv REQ_CONTRACT_DATA req_id={} symbol={}", request.req_id,
                  request.contract.symbol));
  if (options_.no_contract_answer) return;
  const auto* info = find_symbol(request.contract.symbol);
  if (!info) {
    send_error(request.req_id, 200);
    return;
  }
  for (auto record : info->records) {
    if (record.long_name.size() < options_.long_name_bytes) {
      record.long_name.resize(options_.long_name_bytes, 'W');
    }
    emit(codec::ContractData{request.req_id, std::move(record)});
  }
  emit(codec::ContractDataEnd{request.req_id});
}

void GatewayCore::on_request(const codec::ReqMktDepth& request) {
  log(fmt::format("recv REQ_MKT_DEPTH req_id={} symbol={} rows={} smart={}", request.req_id,
                  request.contract.symbol, request.num_rows, request.is_smart_depth ? 1 : 0));
  const auto* info =
      streamable(request.req_id, request.contract.symbol, options_.reject_depth, depth_refused_);
  if (!info) return;
  const std::string symbol(info->symbol);
  const int rows = std::clamp(request.num_rows, 1, kMaxRows);
  // Opened before the stream exists, so that the rows a deeper book takes reach only the others.
  const auto& market = markets_.open(symbol, info->start_price_cents, rows, now_.steady);
  auto& feed = feed_for(symbol, true);
  feed.depth = DepthStream{request.req_id, rows, request.is_smart_depth, 0, {}, false, {}, {}};
  auto& queued = feed.depth->queued;
  if (!options_.depth_script.empty()) {
    feed.scripted = true;
    feed.depth->from_script = true;
    for (const auto& row : options_.depth_script) queued.push_back(row.change());
  } else {
    // The whole book the subscription asks for goes out at once, as from a gateway.
    for (const auto& change : opening_view(market.book(), rows)) queued.push_back(change);
  }
  if (request.is_smart_depth) send_error(request.req_id, 2152, kDepthExchangesNotice);
  fire_depth_events(feed);
  send_queued(feed);
  stop_at_cap(feed);
}

void GatewayCore::send_queued(Feed& feed) {
  while (feed.depth && !feed.depth->queued.empty() && !link_down_ && !muted()) {
    const auto change = feed.depth->queued.front();
    feed.depth->queued.pop_front();
    send_depth(feed, change);
  }
}

void GatewayCore::on_request(const codec::CancelMktDepth& request) {
  log(fmt::format("recv CANCEL_MKT_DEPTH req_id={}", request.req_id));
  if (auto* feed = feed_with(&Feed::depth, request.req_id)) stop_depth(*feed);
}

void GatewayCore::on_request(const codec::ReqTickByTickData& request) {
  log(fmt::format("recv REQ_TICK_BY_TICK_DATA req_id={} symbol={} type={}", request.req_id,
                  request.contract.symbol, request.tick_type));
  if (!tick_type_of(request.tick_type)) {
    send_error(request.req_id, 10189,
               fmt::format("{} Unknown tick type '{}'.", error_text(10189), request.tick_type));
    return;
  }
  const auto* info =
      streamable(request.req_id, request.contract.symbol, options_.reject_ticks, ticks_refused_);
  if (!info) return;
  const std::string symbol(info->symbol);
  markets_.open(symbol, info->start_price_cents, kDefaultRows, now_.steady);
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

void GatewayCore::play_trade_script(Feed& feed) {
  const auto& script = options_.trade_script;
  while (feed.trades && feed.trades->next_scripted < script.size() &&
         feed.trades->next_scripted_at <= now_.steady && !link_down_ && !muted()) {
    const ScriptedTrade& trade = script[feed.trades->next_scripted++];
    if (feed.trades->next_scripted < script.size()) {
      feed.trades->next_scripted_at += script[feed.trades->next_scripted].after;
    }
    const auto type = *tick_type_of(feed.trades->type);
    const auto time = unix_seconds();
    emit(codec::TickByTickTrade{feed.trades->req_id, type, time, dollars(trade.price_cents),
                                static_cast<double>(trade.size), trade.unreported ? 2 : 0,
                                trade.exchange, trade.conditions});
    count_sent_trade(feed, time, trade.price_cents, trade.size, trade.exchange);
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

void GatewayCore::on_request(const codec::UnknownRequest& request) {
  log(fmt::format("recv UNKNOWN id={}", request.id));
}

const SymbolInfo* GatewayCore::streamable(int req_id, const std::string& symbol,
                                          std::optional<int> reject_code, std::int64_t& refused) {
  if (reject_code && (!options_.reject_count || refused < *options_.reject_count)) {
    ++refused;
    send_error(req_id, *reject_code);
    return nullptr;
  }
  const auto* info = find_symbol(symbol);
  if (!info) send_error(req_id, 200);
  return info;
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

void GatewayCore::on_market(const std::string& symbol, const Market& market, const Step& step,
                            const GatewayTime& now) {
  if (muted()) return;
  now_ = now;
  const auto& book = market.book();
  for (std::size_t i = 0; i < feeds_.size() && !muted(); ++i) {
    auto& feed = *feeds_[i];
    if (feed.done || feed.scripted || feed.symbol != symbol) continue;
    if (feed.depth) {
      const auto& side = book.rows(step.change.side);
      for (const auto& change : view_of_change(step.change, side, feed.depth->rows)) {
        feed.depth->queued.push_back(change);
      }
      send_queued(feed);
    }
    // Trades of an outage are lost, as at a gateway; its depth rows wait.
    if (step.trade && feed.trades && !link_down_ && options_.trade_script.empty()) {
      send_trade(feed, book, *step.trade);
    }
  }
}

bool GatewayCore::streams() const {
  return std::any_of(feeds_.begin(), feeds_.end(),
                     [](const auto& feed) { return !feed->done && !feed->scripted; });
}

bool GatewayCore::wants_market_steps() const {
  return pending_.size() < kBatchBytes && !muted() && !link_down_ && streams();
}

void GatewayCore::on_timer(const GatewayTime& now) {
  now_ = now;
  for (std::size_t i = 0; i < feeds_.size(); ++i) play_trade_script(*feeds_[i]);
  std::erase_if(feeds_, [](const auto& feed) { return feed->done; });
}

GatewayCore::Clock::time_point GatewayCore::next_wake() const {
  auto due = Clock::time_point::max();
  if (muted() || link_down_) return due;
  for (const auto& feed : feeds_) {
    if (feed->trades && feed->trades->next_scripted < options_.trade_script.size()) {
      due = std::min(due, feed->trades->next_scripted_at);
    }
  }
  return due;
}

void GatewayCore::send_depth(Feed& feed, const DepthChange& change) {
  auto& depth = *feed.depth;
  // A script row the list cannot take, or the broker cannot have meant, still goes out, since a
  // script may test a receiver with one; the list that --dump-book prints leaves it out.
  if (broker_can_mean(change)) {
    apply_change(change.side == Side::bid ? depth.sent_bids : depth.sent_asks, change);
  }
  emit(codec::MarketDepthL2{depth.req_id, change.position, std::string(change.row.exchange),
                            static_cast<int>(change.operation), static_cast<int>(change.side),
                            dollars(change.row.price_cents), static_cast<double>(change.row.size),
                            depth.smart});
  // The frame may have set off an event that forgot the stream.
  if (!feed.depth) return;
  ++feed.depth->sent;
  fire_depth_events(feed);
  stop_at_cap(feed);
}

void GatewayCore::stop_at_cap(Feed& feed) {
  if (feed.depth && options_.depth_messages && feed.depth->sent >= *options_.depth_messages) {
    stop_depth(feed);
    // Trades with a cap of their own run on to it; otherwise they end with the depth stream.
    if (!options_.trade_messages) stop_trades(feed);
  }
}

void GatewayCore::send_trade(Feed& feed, const BookWalk& walk, const Trade& trade) {
  const auto& trades = *feed.trades;
  const auto type = *tick_type_of(trades.type);
  const auto time = unix_seconds();
  if (type == codec::TickByTickType::bid_ask) {
    emit(codec::TickByTickBidAsk{trades.req_id, time, dollars(*walk.best(Side::bid)),
                                 dollars(*walk.best(Side::ask)), size_at_best(walk, Side::bid),
                                 size_at_best(walk, Side::ask), 0});
  } else if (type == codec::TickByTickType::mid_point) {
    emit(codec::TickByTickMidPoint{trades.req_id, time,
                                   dollars(*walk.best(Side::bid) + *walk.best(Side::ask)) / 2});
  } else {
    emit(codec::TickByTickTrade{trades.req_id, type, time, dollars(trade.price_cents),
                                static_cast<double>(trade.size), 0, std::string(trade.exchange),
                                ""});
  }
  count_sent_trade(feed, time, trade.price_cents, trade.size, trade.exchange);
}

void GatewayCore::count_sent_trade(Feed& feed, std::int64_t time, std::int64_t price_cents,
                                   std::int64_t size, std::string_view exchange) {
  // The frame may have set off an event that forgot the stream.
  if (!feed.trades) return;
  ++feed.trades->sent;
  if (options_.dump_trades) feed.trades->log.push_back({time, price_cents, size, exchange});
  fire_trade_events(feed);
  stop_trades_at_cap(feed);
}

void GatewayCore::stop_trades_at_cap(Feed& feed) {
  if (feed.trades && options_.trade_messages && feed.trades->sent >= *options_.trade_messages) {
    stop_trades(feed);
  }
}

void GatewayCore::stop_depth(Feed& feed) {
  if (!feed.depth) return;
  const auto& depth = *feed.depth;
  log(fmt::format("sent depth req_id={} count={}", depth.req_id, depth.sent));
  if (options_.dump_book) report(book_report(depth.req_id, depth.sent_bids, depth.sent_asks));
  feed.depth.reset();
  if (!feed.trades) feed.done = true;
}

void GatewayCore::stop_trades(Feed& feed) {
  if (!feed.trades) return;
  log(fmt::format("sent trades req_id={} count={}", feed.trades->req_id, feed.trades->sent));
  if (options_.dump_trades) report(trades_report(feed.trades->req_id, feed.trades->log));
  feed.trades.reset();
  if (!feed.depth) feed.done = true;
}

void GatewayCore::emit(const codec::ServerMessage& message) {
  if (muted()) return;
  pending_ += codec::encode_server_message(message, version_);
  ++messages_;
  fire_connection_events();
}

void GatewayCore::send_error(int id, int code, std::string text) {
  emit(codec::ErrorMessage{
      id, code, text.empty() ? error_text(code) : std::move(text), "",
      std::chrono::duration_cast<std::chrono::milliseconds>(now_.wall.time_since_epoch()).count()});
}

void GatewayCore::log(std::string text) {
  actions_.lines.push_back({Line::To::log, std::move(text)});
}

void GatewayCore::report(std::string text) {
  actions_.lines.push_back({Line::To::report, std::move(text)});
}

std::int64_t GatewayCore::unix_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now_.wall.time_since_epoch()).count();
}

GatewayCore::Actions GatewayCore::take_actions() {
  return std::exchange(actions_, {});
}

std::string GatewayCore::take_write() {
  return std::exchange(pending_, {});
}

void GatewayCore::close() {
  if (closed_) return;
  closed_ = true;
  for (auto& feed : feeds_) {
    stop_depth(*feed);
    stop_trades(*feed);
  }
  feeds_.clear();
  log(fmt::format("conn {} closed", number_));
}

}  // namespace quelmir::sim
