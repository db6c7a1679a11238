#include "gateway_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "depth_view.hpp"
#include "error_texts.hpp"
#include "tick_type.hpp"

namespace quelmir::sim {

namespace {

namespace codec = ibkr::codec;

// A market of the connection's own fills what is due out to about this many bytes a write:
// large enough that a client benchmark measures the client, small enough that replies to
// requests are not held up for long.
constexpr std::size_t kBatchBytes = 256 * 1024;

// Only the venues the book has are worth looking for in each row.
HiddenVenues hidden_venues(const std::vector<std::string>& missing) {
  HiddenVenues hidden;
  for (const auto venue : exchanges()) {
    if (std::find(missing.begin(), missing.end(), venue) != missing.end()) {
      hidden.emplace_back(venue);
    }
  }
  return hidden;
}

}  // namespace

GatewayTime GatewayTime::now() {
  return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

GatewayCore::GatewayCore(const SimOptions& options, int number, MarketHub& markets,
                         ibkr::TickByTickPacer& tick_pacer)
    : options_(options),
      hidden_venues_(hidden_venues(options.missing_depth_venues)),
      number_(number),
      markets_(markets),
      tick_pacer_(tick_pacer) {}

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

void GatewayCore::send_queued(Feed& feed) {
  while (feed.depth && !feed.depth->queued.empty() && !link_down_ && !muted()) {
    const auto change = feed.depth->queued.front();
    feed.depth->queued.pop_front();
    send_depth(feed, change);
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
      for (const auto& change :
           view_of_change(step.change, side, feed.depth->rows, hidden_venues_)) {
        feed.depth->queued.push_back(change);
      }
      send_queued(feed);
    }
    // Trades of an outage are lost, as at a gateway; its depth rows wait.
    if (step.trade && feed.trades && !link_down_ && options_.trade_script.empty()) {
      send_trade(feed, book, *step.trade);
    }
  }
  if (!step.trade || link_down_) return;
  for (auto& quote : quotes_) {
    if (quote.symbol == symbol) quote.line.on_trade(*step.trade, market.day(), unix_millis());
  }
}

// Quote lines are left out: they write on their own clock, not per step, so at --rate 0 a
// connection with quote lines alone would step its market without end.
bool GatewayCore::streams() const {
  return std::any_of(feeds_.begin(), feeds_.end(),
                     [](const auto& feed) { return !feed->done && !feed->scripted; });
}

bool GatewayCore::wants_market_steps() const {
  return pending_.size() < kBatchBytes && !muted() && !link_down_ && streams();
}

void GatewayCore::on_timer(const GatewayTime& now) {
  now_ = now;
  markets_.settle_halts(now_.steady);
  for (std::size_t i = 0; i < feeds_.size(); ++i) play_trade_script(*feeds_[i]);
  std::erase_if(feeds_, [](const auto& feed) { return feed->done; });
  sample_quotes();
}

GatewayCore::Clock::time_point GatewayCore::next_wake() const {
  auto due = Clock::time_point::max();
  if (muted() || link_down_) return due;
  for (const auto& feed : feeds_) {
    if (feed->trades && feed->trades->next_scripted < options_.trade_script.size()) {
      due = std::min(due, feed->trades->next_scripted_at);
    }
  }
  for (const auto& quote : quotes_) due = std::min(due, quote.next_sample);
  return due;
}

GatewayCore::QuoteStream* GatewayCore::quote_with(int req_id) {
  const auto it = std::find_if(quotes_.begin(), quotes_.end(),
                               [req_id](const auto& q) { return q.line.req_id() == req_id; });
  return it == quotes_.end() ? nullptr : &*it;
}

void GatewayCore::sample_quotes() {
  if (link_down_) return;
  std::vector<int> due;
  for (auto& quote : quotes_) {
    if (quote.next_sample > now_.steady) continue;
    due.push_back(quote.line.req_id());
    // After a stall the line carries on from now rather than sampling to catch up.
    quote.next_sample = std::max(quote.next_sample + kQuoteSampling, now_.steady);
  }
  for (const int req_id : due) send_quote(req_id);
}

void GatewayCore::send_quote(int req_id) {
  auto* quote = quote_with(req_id);
  const auto* market = quote ? markets_.find(quote->symbol) : nullptr;
  if (!market || muted()) return;
  for (const auto& message : quote->line.sample(*market, unix_millis())) {
    emit(message);
    // The frame may have set off an event that forgot the line, or began an outage, during
    // which nothing more goes out: a scenario's later event, counted in messages, must not be
    // set off by the rest of the batch.
    quote = quote_with(req_id);
    if (!quote || link_down_) return;
    ++quote->sent;
    if (options_.dump_quotes) quote->log.push_back(message);
  }
}

void GatewayCore::stop_quotes(int req_id) {
  const auto it = std::find_if(quotes_.begin(), quotes_.end(),
                               [req_id](const auto& q) { return q.line.req_id() == req_id; });
  if (it == quotes_.end()) return;
  log(fmt::format("sent quotes req_id={} count={}", req_id, it->sent));
  if (options_.dump_quotes) report(quotes_report(req_id, it->log));
  quotes_.erase(it);
}

void GatewayCore::send_depth(Feed& feed, const DepthChange& change) {
  auto& depth = *feed.depth;
  // A script row the list cannot take, or the broker cannot have meant, still goes out, since a
  // script may test a receiver with one; the list that --dump-book prints leaves it out.
  if (broker_can_mean(change)) {
    auto held = change;
    // UPDATE_MKT_DEPTH rows carry no market maker, so the receiver's lists hold none.
    if (depth.by_price) held.row.exchange = {};
    apply_change(change.side == Side::bid ? depth.sent_bids : depth.sent_asks, held);
  }
  if (depth.by_price) {
    emit(codec::MarketDepth{depth.req_id, change.position, static_cast<int>(change.operation),
                            static_cast<int>(change.side), dollars(change.row.price_cents),
                            static_cast<double>(change.row.size)});
  } else {
    emit(codec::MarketDepthL2{depth.req_id, change.position, std::string(change.row.exchange),
                              static_cast<int>(change.operation), static_cast<int>(change.side),
                              dollars(change.row.price_cents), static_cast<double>(change.row.size),
                              depth.smart});
  }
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
                                 dollars(*walk.best(Side::ask)),
                                 static_cast<double>(walk.size_at_best(Side::bid)),
                                 static_cast<double>(walk.size_at_best(Side::ask)), 0});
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

std::int64_t GatewayCore::unix_millis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_.wall.time_since_epoch())
      .count();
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
  while (!quotes_.empty()) stop_quotes(quotes_.front().line.req_id());
  log(fmt::format("conn {} closed", number_));
}

}  // namespace quelmir::sim
