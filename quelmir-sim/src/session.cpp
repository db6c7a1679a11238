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

#include "error_texts.hpp"
#include "quelmir/ibkr/codec/fields.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/handshake.hpp"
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
                 std::function<void(int)> restart_server)
    : socket_(std::move(socket)),
      wake_(socket_.get_executor()),
      options_(options),
      number_(number),
      restart_server_(std::move(restart_server)) {}

void Session::start() {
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
  for (const auto& record : info->records) emit(codec::ContractData{request.req_id, record});
  emit(codec::ContractDataEnd{request.req_id});
}

void Session::on_request(const codec::ReqMktDepth& request) {
  log_line("recv REQ_MKT_DEPTH req_id={} symbol={} rows={} smart={}", request.req_id,
           request.contract.symbol, request.num_rows, request.is_smart_depth ? 1 : 0);
  const auto* info =
      streamable(request.req_id, request.contract.symbol, options_.reject_depth, depth_refused_);
  if (!info) return;
  auto& market = market_for(std::string(info->symbol), info->start_price_cents, true,
                            std::clamp(request.num_rows, 1, kMaxRows));
  market.depth = DepthStream{request.req_id, request.is_smart_depth, 0, {}, false};
  if (request.is_smart_depth) send_error(request.req_id, 2152, kDepthExchangesNotice);
  fire_depth_events(market);
  if (!market.depth) return;
  auto& opening = market.depth->opening;
  if (!options_.depth_script.empty()) {
    market.scripted = true;
    market.walk.clear();
    market.depth->opening_is_script = true;
    for (const auto& row : options_.depth_script) opening.push_back(row.change());
  } else {
    // The receiver starts empty: whatever the book already holds goes out as inserts first, each
    // at the end of the list so far.
    for (const Side side : {Side::bid, Side::ask}) {
      const auto& rows = market.walk.rows(side);
      for (std::size_t pos = 0; pos < rows.size(); ++pos) {
        opening.push_back({static_cast<int>(pos), Operation::insert, side, rows[pos]});
      }
    }
  }
  send_opening(market);
  stop_at_cap(market);
}

void Session::send_opening(Market& market) {
  while (market.depth && !market.depth->opening.empty() && !link_down_ && !muted()) {
    const auto change = market.depth->opening.front();
    market.depth->opening.pop_front();
    // A script row the list cannot take still goes out, since a script may test a receiver with
    // one; the sim's own list, which --dump-book prints, leaves it out.
    if (market.depth->opening_is_script) market.walk.apply(change);
    send_depth(market, change);
  }
}

void Session::on_request(const codec::CancelMktDepth& request) {
  log_line("recv CANCEL_MKT_DEPTH req_id={}", request.req_id);
  if (auto* market = market_with(&Market::depth, request.req_id)) stop_depth(*market);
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
  auto& market =
      market_for(std::string(info->symbol), info->start_price_cents, false, kDefaultRows);
  market.trades = TradeStream{request.req_id, request.tick_type, 0, {}};
  fire_trade_events(market);
  stop_trades_at_cap(market);
}

void Session::on_request(const codec::CancelTickByTickData& request) {
  log_line("recv CANCEL_TICK_BY_TICK_DATA req_id={}", request.req_id);
  if (auto* market = market_with(&Market::trades, request.req_id)) stop_trades(*market);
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
Session::Market* Session::market_with(std::optional<Stream> Market::*stream, int req_id) {
  for (auto& market : markets_) {
    const auto& s = (*market).*stream;
    if (s && s->req_id == req_id) return market.get();
  }
  return nullptr;
}

Session::Market& Session::market_for(const std::string& symbol, std::int64_t start_cents,
                                     bool for_depth, int rows) {
  // Depth and trades of one symbol share a book, so that every trade lies within it.
  for (auto& market : markets_) {
    if (market->done || market->symbol != symbol) continue;
    if (for_depth && !market->depth) {
      market->walk.set_capacity(rows);
      return *market;
    }
    if (!for_depth && !market->trades) return *market;
  }
  markets_.push_back(std::make_unique<Market>(
      Market{symbol, BookWalk(options_.seed, start_cents, rows, options_.venues_per_price), {}, {}, Clock::now(), false}));
  return *markets_.back();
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

bool Session::steps(const Market& market) const {
  // The walk waits for the opening rows, which wait for the link.
  return !market.done && !market.scripted && !(market.depth && !market.depth->opening.empty()) &&
         !link_down_ && !muted();
}

void Session::produce() {
  if (muted() || link_down_ || markets_.empty()) return;
  if (options_.rate <= 0) {
    while (pending_.size() < kBatchBytes && !muted() && !link_down_) {
      bool any = false;
      for (std::size_t i = 0; i < markets_.size(); ++i) {
        if (!steps(*markets_[i])) continue;
        step(*markets_[i]);
        any = true;
      }
      if (!any) break;
    }
  } else {
    const auto now = Clock::now();
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / options_.rate));
    for (std::size_t i = 0; i < markets_.size(); ++i) {
      auto& market = *markets_[i];
      // After a slow write, carry on from now rather than bursting to catch up.
      if (market.due + std::chrono::seconds(1) < now) market.due = now;
      while (steps(market) && market.due <= now && pending_.size() < kBatchBytes) {
        step(market);
        market.due += interval;
      }
    }
  }
  std::erase_if(markets_, [](const auto& m) { return m->done; });
}

Session::Clock::time_point Session::next_due() const {
  // A market that has played its script, or waits for the link, waits for no clock.
  auto due = Clock::time_point::max();
  for (const auto& market : markets_) {
    if (steps(*market)) due = std::min(due, options_.rate <= 0 ? Clock::now() : market->due);
  }
  return due;
}

void Session::step(Market& market) {
  const auto step = market.walk.step();
  if (market.depth) send_depth(market, step.change);
  if (step.trade && market.trades && !market.done) send_trade(market, *step.trade);
}

void Session::send_depth(Market& market, const DepthChange& change) {
  const auto& depth = *market.depth;
  emit(codec::MarketDepthL2{depth.req_id, change.position, std::string(change.row.exchange),
                            static_cast<int>(change.operation), static_cast<int>(change.side),
                            dollars(change.row.price_cents), static_cast<double>(change.row.size),
                            depth.smart});
  // The frame may have set off an event that forgot the stream.
  if (!market.depth) return;
  ++market.depth->sent;
  fire_depth_events(market);
  stop_at_cap(market);
}

void Session::stop_at_cap(Market& market) {
  if (market.depth && options_.depth_messages && market.depth->sent >= *options_.depth_messages) {
    stop_depth(market);
    // Trades with a cap of their own run on to it; otherwise they end with the depth stream.
    if (!options_.trade_messages) stop_trades(market);
  }
}

void Session::send_trade(Market& market, const Trade& trade) {
  const auto& trades = *market.trades;
  const auto type = *tick_type_of(trades.type);
  const auto time = unix_seconds();
  if (type == codec::TickByTickType::bid_ask) {
    const auto& walk = market.walk;
    emit(codec::TickByTickBidAsk{trades.req_id, time, dollars(*walk.best(Side::bid)),
                                 dollars(*walk.best(Side::ask)), size_at_best(walk, Side::bid),
                                 size_at_best(walk, Side::ask), 0});
  } else if (type == codec::TickByTickType::mid_point) {
    const auto& walk = market.walk;
    emit(codec::TickByTickMidPoint{trades.req_id, time,
                                   dollars(*walk.best(Side::bid) + *walk.best(Side::ask)) / 2});
  } else {
    emit(codec::TickByTickTrade{trades.req_id, type, time, dollars(trade.price_cents),
                                static_cast<double>(trade.size), 0, std::string(trade.exchange),
                                ""});
  }
  // The frame may have set off an event that forgot the stream.
  if (!market.trades) return;
  ++market.trades->sent;
  if (options_.dump_trades) {
    market.trades->log.push_back({time, trade.price_cents, trade.size, trade.exchange});
  }
  fire_trade_events(market);
  stop_trades_at_cap(market);
}

void Session::stop_trades_at_cap(Market& market) {
  if (market.trades && options_.trade_messages && market.trades->sent >= *options_.trade_messages) {
    stop_trades(market);
  }
}

void Session::fire_depth_events(Market& market) {
  if (!market.depth) return;
  const int req_id = market.depth->req_id;
  const auto sent = market.depth->sent;
  for (const auto& event : options_.scenario) {
    if (event.scope != ScenarioScope::depth || event.after != sent) continue;
    if (event.action != ScenarioAction::notice && event.action != ScenarioAction::error) {
      fire_connection_event(event);
      continue;
    }
    send_error(req_id, event.code, event.text);
    if (!market.depth) continue;
    if (event.code == 317) {
      // The receiver was told to empty its book: so does the sim, and it refills with inserts
      // rather than sending the rest of a book the receiver no longer holds.
      market.walk.clear();
      if (!market.depth->opening_is_script) market.depth->opening.clear();
    } else if (event.code == 316) {
      // Halted: the gateway sends no more rows until the client subscribes again.
      stop_depth(market);
    }
  }
}

void Session::fire_trade_events(Market& market) {
  if (!market.trades) return;
  const int req_id = market.trades->req_id;
  const auto sent = market.trades->sent;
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
          markets_.empty() || !markets_.front()->depth ? -1 : markets_.front()->depth->req_id;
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
    for (std::size_t i = 0; i < markets_.size(); ++i) send_opening(*markets_[i]);
    wake();
  }
}

void Session::forget_subscriptions() {
  // Data lost: the gateway drops them without a word, and the client has to ask again.
  for (auto& market : markets_) {
    stop_depth(*market);
    stop_trades(*market);
  }
}

void Session::stop_depth(Market& market) {
  if (!market.depth) return;
  log_line("sent depth req_id={} count={}", market.depth->req_id, market.depth->sent);
  if (options_.dump_book) report_line(book_report(market.depth->req_id, market.walk));
  market.depth.reset();
  if (!market.trades) market.done = true;
}

void Session::stop_trades(Market& market) {
  if (!market.trades) return;
  log_line("sent trades req_id={} count={}", market.trades->req_id, market.trades->sent);
  if (options_.dump_trades) report_line(trades_report(market.trades->req_id, market.trades->log));
  market.trades.reset();
  if (!market.depth) market.done = true;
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
  for (auto& market : markets_) {
    stop_depth(*market);
    stop_trades(*market);
  }
  markets_.clear();
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  wake_.cancel();
  log_line("conn {} closed", number_);
}

}  // namespace quelmir::sim
