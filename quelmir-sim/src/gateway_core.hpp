#pragma once

// The simulated gateway's side of one connection, without a socket, a timer or a thread: the
// client's bytes, the market's steps and the time go in; the bytes to send, the lines to log,
// a restart of the server, when to be woken next and whether the connection ends come out. The
// socket loop (session.cpp) only performs what it says, all on one thread, so nothing in here
// needs a lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_walk.hpp"
#include "depth_view.hpp"
#include "futures.hpp"
#include "instruments.hpp"
#include "market_hub.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/tick_by_tick_pacer.hpp"
#include "quote_line.hpp"
#include "reports.hpp"
#include "sim_options.hpp"
#include "symbols.hpp"

namespace quelmir::sim {

// The time of an event: the steady clock paces the market and the scripts, the wall clock stamps
// what a gateway stamps (its hello, errors, trades, the current time).
struct GatewayTime {
  std::chrono::steady_clock::time_point steady;
  std::chrono::system_clock::time_point wall;

  static GatewayTime now();
};

class GatewayCore {
 public:
  using Clock = std::chrono::steady_clock;

  struct Line {
    enum class To { log, report };  // stderr, or stdout for --dump-book and --dump-trades
    To to = To::log;
    std::string text;

    friend bool operator==(const Line&, const Line&) = default;
  };
  // What the loop has to do besides writing; take_actions() hands it over and starts a new list.
  struct Actions {
    std::vector<Line> lines;
    std::optional<int> restart_seconds;  // drop every connection and stop listening this long
  };

  // `markets` is the server's, or at rate 0 the connection's own, which the loop steps while
  // wants_market_steps() says so. Every step of it must reach on_market(). `tick_pacer` is the
  // server's, whatever the rate: the broker spaces tick-by-tick requests across connections.
  GatewayCore(const SimOptions& options, int number, MarketHub& markets,
              ibkr::TickByTickPacer& tick_pacer);

  // Events, in the order they happen.
  void start(const GatewayTime& now);
  void on_read(std::string_view bytes, const GatewayTime& now);
  void on_market(const std::string& symbol, const Market& market, const Step& step,
                 const GatewayTime& now);
  void on_timer(const GatewayTime& now);
  // The connection is gone, or the server drops it.
  void close();

  Actions take_actions();
  // The bytes due out; the loop takes them when no earlier write is out.
  std::string take_write();
  bool has_write() const { return !pending_.empty(); }
  // Whether a market of the connection's own should step again before the next write.
  bool wants_market_steps() const;
  // When on_timer() can next have something to do; max() when nothing is due.
  Clock::time_point next_wake() const;
  // The connection ends once what is due out has been written.
  bool closing() const { return dropping_; }
  bool ended() const { return closed_; }

 private:
  struct DepthStream {
    int req_id = 0;
    int rows = 0;
    bool smart = true;
    // An exchange's book of price levels, told by UPDATE_MKT_DEPTH rows without a market maker.
    bool by_price = false;
    std::int64_t sent = 0;
    // Rows due out: the opening book, the depth script, or what the market did while the link
    // was down, which waits for it.
    std::deque<DepthChange> queued;
    bool from_script = false;
    // The lists the rows sent so far built, as the receiver holds them, for --dump-book.
    std::vector<DepthRow> sent_bids;
    std::vector<DepthRow> sent_asks;
  };
  struct TradeStream {
    int req_id = 0;
    std::string type;  // "AllLast", "Last", "BidAsk" or "MidPoint"
    std::int64_t sent = 0;
    std::vector<SentTrade> log;  // kept only for --dump-trades
    // The next trade of --trade-script to go, and when it is due.
    std::size_t next_scripted = 0;
    Clock::time_point next_scripted_at;
  };
  // Top of book is sampled, not streamed: IB sends a stock's quote changes about every 250 ms.
  static constexpr auto kQuoteSampling = std::chrono::milliseconds(250);
  struct QuoteStream {
    std::string symbol;
    QuoteLine line;
    std::int64_t sent = 0;
    Clock::time_point next_sample;
    std::vector<ibkr::codec::ServerMessage> log;  // kept only for --dump-quotes
  };
  // One symbol's depth and trades on this connection, read from the same market.
  struct Feed {
    std::string symbol;
    std::optional<DepthStream> depth;
    std::optional<TradeStream> trades;
    bool done = false;
    bool scripted = false;  // played --depth-script and is quiet since
  };

  // The client's hello and requests (gateway_requests.cpp).
  bool on_frame(std::string_view payload);
  bool on_hello(std::string_view payload);
  void on_request(const ibkr::codec::StartApi& request);
  void on_request(const ibkr::codec::ReqContractData& request);
  void on_request(const ibkr::codec::ReqMktDepth& request);
  void on_request(const ibkr::codec::CancelMktDepth& request);
  void on_request(const ibkr::codec::ReqTickByTickData& request);
  void on_request(const ibkr::codec::CancelTickByTickData& request);
  void on_request(const ibkr::codec::ReqCurrentTime& request);
  void on_request(const ibkr::codec::ReqMktData& request);
  void on_request(const ibkr::codec::CancelMktData& request);
  void on_request(const ibkr::codec::ReqMarketDataType& request);
  void on_request(const ibkr::codec::UnknownRequest& request);

  // The data a quote request is served with, or none once it has been refused with the
  // gateway's error.
  enum class QuoteData { live, delayed };
  std::optional<QuoteData> quote_entitlement(int req_id, const Instrument& instrument);

  // The instrument to stream for a request, or none once the request has been refused.
  // `refused` counts this kind's refusals on the connection, for --reject-count.
  std::optional<Instrument> streamable(int req_id, const ibkr::codec::Contract& contract,
                                       std::optional<int> reject_code, std::int64_t& refused);
  // Which months of a future are listed: the UTC date of the gateway's wall clock, or --today.
  Date today() const;
  template <class Stream>
  Feed* feed_with(std::optional<Stream> Feed::*stream, int req_id);
  Feed& feed_for(const std::string& symbol, bool for_depth);

  // The streams (gateway_core.cpp).
  bool streams() const;
  void send_queued(Feed& feed);
  void send_depth(Feed& feed, const DepthChange& change);
  void send_trade(Feed& feed, const BookWalk& book, const Trade& trade);
  // Sends the trades of --trade-script that are due.
  void play_trade_script(Feed& feed);
  void count_sent_trade(Feed& feed, std::int64_t time, std::int64_t price_cents, std::int64_t size,
                        std::string_view exchange);
  void stop_at_cap(Feed& feed);
  void stop_trades_at_cap(Feed& feed);
  void stop_depth(Feed& feed);
  void stop_trades(Feed& feed);
  // The quote lines (top of book), sampled on their own clock.
  QuoteStream* quote_with(int req_id);
  void sample_quotes();
  void send_quote(int req_id);
  void stop_quotes(int req_id);

  // The scenario (scenario_events.cpp).
  void fire_depth_events(Feed& feed);
  void fire_trade_events(Feed& feed);
  void fire_connection_events();
  // An event that acts on the whole connection or server, whichever count set it off.
  void fire_connection_event(const ScenarioEvent& event);
  void halt_market(const std::string& symbol, const ScenarioEvent& event);
  void broker_message(int code, const std::string& text);
  void forget_subscriptions();

  void emit(const ibkr::codec::ServerMessage& message);
  void send_error(int id, int code, std::string text = {});
  bool muted() const { return dropping_ || stalled_ || silent_ || closed_; }
  void log(std::string text);
  void report(std::string text);
  std::int64_t unix_seconds() const;
  std::int64_t unix_millis() const;

  const SimOptions& options_;
  // The venues of the book whose depth rows the account may not see (--missing-depth-venues).
  const HiddenVenues hidden_venues_;
  const int number_;
  MarketHub& markets_;
  GatewayTime now_{};  // of the event being handled
  ibkr::codec::FrameReader frames_{ibkr::codec::FrameReader::Role::server};
  Actions actions_;
  int version_ = 0;
  bool started_api_ = false;
  std::string pending_;  // frames due out
  std::int64_t messages_ = 0;
  bool dropping_ = false;  // close once pending_ is written
  bool stalled_ = false;   // half a frame went out; nothing more ever will
  bool silent_ = false;    // --no-handshake, or a scripted silence
  bool closed_ = false;
  bool link_down_ = false;  // a 1100 went out: no market data until a 1101 or 1102
  std::int64_t depth_refused_ = 0;
  std::int64_t ticks_refused_ = 0;
  ibkr::TickByTickPacer& tick_pacer_;
  // The last REQ_MARKET_DATA_TYPE of the connection; unset until one arrives (live).
  std::optional<int> market_data_type_;
  std::vector<std::unique_ptr<Feed>> feeds_;
  std::vector<QuoteStream> quotes_;
};

}  // namespace quelmir::sim
