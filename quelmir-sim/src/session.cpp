#include "session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <ctime>

#include "depth_view.hpp"
#include "error_texts.hpp"
#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
#include "quelmir/ibkr/codec/simulator_notice.hpp"
#include "quelmir/ibkr/codec/versions.hpp"
#include "symbols.hpp"

namespace quelmir::sim {

namespace {

namespace codec = ibkr::codec;
constexpr auto kUseTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The pump writes in batches of about this many bytes: large enough that a client benchmark
// measures the client, small enough that replies to requests are not held up for long.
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

template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "{}\n", fmt::format(format, std::forward<Args>(args)...));
}

void report_line(const std::string& line) {
  fmt::print(stdout, "{}\n", line);
  std::fflush(stdout);
}

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string connection_time() {
  const std::time_t now = std::time(nullptr);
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

Session::Session(asio::ip::tcp::socket socket, const SimOptions& options, int number,
                 std::function<void(int)> restart_server, MarketHub* shared_markets)
    : socket_(std::move(socket)),
      wake_(socket_.get_executor()),
      options_(options),
      number_(number),
      restart_server_(std::move(restart_server)),
      shared_markets_(shared_markets) {
  if (!shared_markets_) {
    own_markets_ = std::make_unique<MarketHub>(options_.seed, options_.venues_per_price, 0);
  }
}

void Session::start() {
  listener_id_ = markets().listen([this](const std::string& symbol, const Market& market,
                                         const Step& step) { on_market(symbol, market, step); });
  fire_connection_events();
  asio::co_spawn(socket_.get_executor(), read_loop(), asio::detached);
  asio::co_spawn(socket_.get_executor(), pump(), asio::detached);
}

asio::awaitable<void> Session::read_loop() {
  const auto self = shared_from_this();
  codec::FrameReader reader(codec::FrameReader::Role::server);
  std::array<char, 64 * 1024> buffer;
  while (!closed_) {
    const auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer), kUseTuple);
    if (ec) break;
    reader.feed({buffer.data(), n});
    while (!closed_) {
      auto frame = reader.next();
      if (!frame) {
        log_line("conn {} error: {}", number_, frame.error().message);
        close();
        co_return;
      }
      if (!*frame) break;
      if (!on_frame(**frame)) {
        close();
        co_return;
      }
    }
  }
  close();
}

bool Session::on_frame(std::string_view payload) {
  if (version_ == 0) return on_hello(payload);
  auto request = codec::decode_client_request(payload, version_);
  if (!request) {
    log_line("conn {} error: {}", number_, request.error().message);
    return false;
  }
  std::visit([this](const auto& r) { on_request(r); }, *request);
  wake();
  return true;
}

bool Session::on_hello(std::string_view payload) {
  auto hello = codec::decode_client_hello(payload);
  if (!hello) {
    log_line("conn {} error: {}", number_, hello.error().message);
    return false;
  }
  log_line("recv HELLO {}", hello_text(*hello));
  const int lowest = std::min(codec::kMinServerVersion, options_.max_version);
  const auto version = codec::negotiate_version(*hello, lowest, options_.max_version);
  if (!version) {
    log_line("conn {} error: no common version (client {}, sim v{}..{})", number_,
             hello_text(*hello), lowest, options_.max_version);
    return false;
  }
  version_ = *version;
  if (options_.no_handshake) silent_ = true;
  if (muted()) return true;
  pending_ += codec::encode_server_hello({version_, connection_time()});
  ++messages_;
  fire_connection_events();
  wake();
  return true;
}

void Session::on_request(const codec::StartApi& request) {
  log_line("recv START_API client_id={}", request.client_id);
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

void Session::on_request(const codec::ReqContractData& request) {
  log_line("recv REQ_CONTRACT_DATA req_id={} symbol={}", request.req_id, request.contract.symbol);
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

void Session::on_request(const codec::ReqMktDepth& request) {
  log_line("recv REQ_MKT_DEPTH req_id={} symbol={} rows={} smart={}", request.req_id,
           request.contract.symbol, request.num_rows, request.is_smart_depth ? 1 : 0);
  const auto* info =
      streamable(request.req_id, request.contract.symbol, options_.reject_depth, depth_refused_);
  if (!info) return;
  const std::string symbol(info->symbol);
  const int rows = std::clamp(request.num_rows, 1, kMaxRows);
  // Opened before the stream exists, so that the rows a deeper book takes reach only the others.
  const auto& market = markets().open(symbol, info->start_price_cents, rows, Clock::now());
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

void Session::send_queued(Feed& feed) {
  while (feed.depth && !feed.depth->queued.empty() && !link_down_ && !muted()) {
    const auto change = feed.depth->queued.front();
    feed.depth->queued.pop_front();
    send_depth(feed, change);
  }
}

void Session::on_request(const codec::CancelMktDepth& request) {
  log_line("recv CANCEL_MKT_DEPTH req_id={}", request.req_id);
  if (auto* feed = feed_with(&Feed::depth, request.req_id)) stop_depth(*feed);
}

void Session::on_request(const codec::ReqTickByTickData& request) {
  log_line("recv REQ_TICK_BY_TICK_DATA req_id={} symbol={} type={}", request.req_id,
           request.contract.symbol, request.tick_type);
  if (!tick_type_of(request.tick_type)) {
    send_error(request.req_id, 10189,
               fmt::format("{} Unknown tick type '{}'.", error_text(10189), request.tick_type));
    return;
  }
  const auto* info =
      streamable(request.req_id, request.contract.symbol, options_.reject_ticks, ticks_refused_);
  if (!info) return;
  const std::string symbol(info->symbol);
  markets().open(symbol, info->start_price_cents, kDefaultRows, Clock::now());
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
      feed.trades->next_scripted_at = Clock::now() + options_.trade_script.front().after;
      play_trade_script(feed);
      // The pump may be asleep with nothing due: the script's time is due now.
      wake();
    }
  }
}

void Session::play_trade_script(Feed& feed) {
  const auto& script = options_.trade_script;
  while (feed.trades && feed.trades->next_scripted < script.size() &&
         feed.trades->next_scripted_at <= Clock::now() && !link_down_ && !muted()) {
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

void Session::on_request(const codec::CancelTickByTickData& request) {
  log_line("recv CANCEL_TICK_BY_TICK_DATA req_id={}", request.req_id);
  if (auto* feed = feed_with(&Feed::trades, request.req_id)) stop_trades(*feed);
}

void Session::on_request(const codec::ReqCurrentTime& /*request*/) {
  log_line("recv REQ_CURRENT_TIME");
  emit(codec::CurrentTime{static_cast<std::int64_t>(std::time(nullptr))});
}

void Session::on_request(const codec::UnknownRequest& request) {
  log_line("recv UNKNOWN id={}", request.id);
}

const SymbolInfo* Session::streamable(int req_id, const std::string& symbol,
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
Session::Feed* Session::feed_with(std::optional<Stream> Feed::*stream, int req_id) {
  for (auto& feed : feeds_) {
    const auto& s = (*feed).*stream;
    if (s && s->req_id == req_id) return feed.get();
  }
  return nullptr;
}

Session::Feed& Session::feed_for(const std::string& symbol, bool for_depth) {
  // A symbol's depth and trades pair up on one feed, so that a depth script quiets both.
  for (auto& feed : feeds_) {
    if (feed->done || feed->symbol != symbol) continue;
    if (for_depth ? !feed->depth : !feed->trades) return *feed;
  }
  feeds_.push_back(std::make_unique<Feed>(Feed{symbol, {}, {}, false, false}));
  return *feeds_.back();
}

void Session::on_market(const std::string& symbol, const Market& market, const Step& step) {
  if (muted()) return;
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
  if (!pending_.empty()) wake();
}

asio::awaitable<void> Session::pump() {
  const auto self = shared_from_this();
  while (!closed_) {
    produce();
    if (pending_.empty()) {
      if (dropping_) break;
      wake_.expires_at(next_due());
      co_await wake_.async_wait(kUseTuple);
      continue;
    }
    writing_.swap(pending_);
    pending_.clear();
    const auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(writing_), kUseTuple);
    writing_.clear();
    if (ec) break;
  }
  close();
}

bool Session::streams() const {
  return std::any_of(feeds_.begin(), feeds_.end(),
                     [](const auto& feed) { return !feed->done && !feed->scripted; });
}

void Session::produce() {
  // Only the session's own markets step here; the shared ones step on their clock.
  while (own_markets_ && pending_.size() < kBatchBytes && !muted() && !link_down_ && streams()) {
    own_markets_->step_each();
  }
  for (std::size_t i = 0; i < feeds_.size(); ++i) play_trade_script(*feeds_[i]);
  std::erase_if(feeds_, [](const auto& feed) { return feed->done; });
}

Session::Clock::time_point Session::next_due() const {
  const bool stepping = own_markets_ && !muted() && !link_down_ && streams();
  auto due = stepping ? Clock::now() : Clock::time_point::max();
  if (muted() || link_down_) return due;
  for (const auto& feed : feeds_) {
    if (feed->trades && feed->trades->next_scripted < options_.trade_script.size()) {
      due = std::min(due, feed->trades->next_scripted_at);
    }
  }
  return due;
}

void Session::send_depth(Feed& feed, const DepthChange& change) {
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

void Session::stop_at_cap(Feed& feed) {
  if (feed.depth && options_.depth_messages && feed.depth->sent >= *options_.depth_messages) {
    stop_depth(feed);
    // Trades with a cap of their own run on to it; otherwise they end with the depth stream.
    if (!options_.trade_messages) stop_trades(feed);
  }
}

void Session::send_trade(Feed& feed, const BookWalk& walk, const Trade& trade) {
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

void Session::count_sent_trade(Feed& feed, std::int64_t time, std::int64_t price_cents,
                               std::int64_t size, std::string_view exchange) {
  // The frame may have set off an event that forgot the stream.
  if (!feed.trades) return;
  ++feed.trades->sent;
  if (options_.dump_trades) feed.trades->log.push_back({time, price_cents, size, exchange});
  fire_trade_events(feed);
  stop_trades_at_cap(feed);
}

void Session::stop_trades_at_cap(Feed& feed) {
  if (feed.trades && options_.trade_messages && feed.trades->sent >= *options_.trade_messages) {
    stop_trades(feed);
  }
}

void Session::fire_depth_events(Feed& feed) {
  if (!feed.depth) return;
  const int req_id = feed.depth->req_id;
  const auto sent = feed.depth->sent;
  for (const auto& event : options_.scenario) {
    if (event.scope != ScenarioScope::depth || event.after != sent) continue;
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
      if (const auto* market = markets().find(feed.symbol)) {
        for (const auto& change : opening_view(market->book(), depth.rows)) {
          depth.queued.push_back(change);
        }
      }
    } else if (event.code == 316) {
      // Halted: the gateway sends no more rows until the client subscribes again.
      stop_depth(feed);
    }
  }
}

void Session::fire_trade_events(Feed& feed) {
  if (!feed.trades) return;
  const int req_id = feed.trades->req_id;
  const auto sent = feed.trades->sent;
  for (const auto& event : options_.scenario) {
    if (event.scope != ScenarioScope::trades || event.after != sent) continue;
    if (event.action == ScenarioAction::error) {
      send_error(req_id, event.code, event.text);
    } else {
      fire_connection_event(event);
    }
  }
}

void Session::fire_connection_events() {
  for (const auto& event : options_.scenario) {
    if (event.scope == ScenarioScope::messages && event.after == messages_) {
      fire_connection_event(event);
    }
  }
}

void Session::fire_connection_event(const ScenarioEvent& event) {
  if (muted()) return;
  switch (event.action) {
    case ScenarioAction::drop:
      dropping_ = true;
      break;
    case ScenarioAction::malformed: {
      codec::FieldWriter w;
      w.integer(static_cast<int>(codec::MessageId::market_depth_l2)).integer(1);
      const int req_id =
          feeds_.empty() || !feeds_.front()->depth ? -1 : feeds_.front()->depth->req_id;
      w.integer(req_id).integer(0).text("NSDQ").integer(0).integer(1).text("abc").integer(100);
      pending_ += w.boolean(true).finish();
      break;
    }
    case ScenarioAction::oversized:
      pending_ += std::string_view("\x01\x00\x00\x00", 4);
      break;
    case ScenarioAction::stall: {
      const auto frame = codec::encode_server_message(
          codec::MarketDepthL2{0, 0, "NSDQ", 0, 1, 1.0, 100, true}, version_ ? version_ : 200);
      pending_ += frame.substr(0, frame.size() / 2);
      stalled_ = true;
      break;
    }
    case ScenarioAction::broker:
      broker_message(event.code, event.text);
      break;
    case ScenarioAction::silence:
      log_line("conn {} silent", number_);
      silent_ = true;
      break;
    case ScenarioAction::restart:
      log_line("conn {} restarts the server for {} s", number_, event.seconds);
      // What is already queued may or may not get out, as from a gateway that goes down.
      dropping_ = true;
      restart_server_(event.seconds);
      break;
    case ScenarioAction::notice:
    case ScenarioAction::error:
      break;
  }
}

void Session::broker_message(int code, const std::string& text) {
  log_line("conn {} broker {}", number_, code);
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
    wake();
  }
}

void Session::forget_subscriptions() {
  // Data lost: the gateway drops them without a word, and the client has to ask again.
  for (auto& feed : feeds_) {
    stop_depth(*feed);
    stop_trades(*feed);
  }
}

void Session::stop_depth(Feed& feed) {
  if (!feed.depth) return;
  const auto& depth = *feed.depth;
  log_line("sent depth req_id={} count={}", depth.req_id, depth.sent);
  if (options_.dump_book) report_line(book_report(depth.req_id, depth.sent_bids, depth.sent_asks));
  feed.depth.reset();
  if (!feed.trades) feed.done = true;
}

void Session::stop_trades(Feed& feed) {
  if (!feed.trades) return;
  log_line("sent trades req_id={} count={}", feed.trades->req_id, feed.trades->sent);
  if (options_.dump_trades) report_line(trades_report(feed.trades->req_id, feed.trades->log));
  feed.trades.reset();
  if (!feed.depth) feed.done = true;
}

void Session::emit(const codec::ServerMessage& message) {
  if (muted()) return;
  pending_ += codec::encode_server_message(message, version_);
  ++messages_;
  fire_connection_events();
}

void Session::send_error(int id, int code, std::string text) {
  emit(codec::ErrorMessage{id, code, text.empty() ? error_text(code) : std::move(text), "",
                           unix_millis()});
}

void Session::wake() {
  wake_.cancel();
}

void Session::close() {
  if (closed_) return;
  closed_ = true;
  markets().forget(listener_id_);
  for (auto& feed : feeds_) {
    stop_depth(*feed);
    stop_trades(*feed);
  }
  feeds_.clear();
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  wake_.cancel();
  log_line("conn {} closed", number_);
}

}  // namespace quelmir::sim
