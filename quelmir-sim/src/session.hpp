#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_walk.hpp"
#include "connection.hpp"
#include "market_hub.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "reports.hpp"
#include "sim_options.hpp"
#include "symbols.hpp"

namespace quelmir::sim {

// One client connection: a reader that answers requests as they come and a pump, the only
// writer, that sends what is queued. The markets it streams are the server's, shared by every
// client and stepped on their own clock, or, at rate 0, its own, stepped as fast as its socket
// takes. All of it runs on one thread, so nothing needs a lock; the session lives as long as
// either coroutine holds it.
class Session : public Connection, public std::enable_shared_from_this<Session> {
 public:
  // `restart_server(seconds)` is what a scripted restart calls; `shared_markets` is null at
  // rate 0.
  Session(asio::ip::tcp::socket socket, const SimOptions& options, int number,
          std::function<void(int)> restart_server, MarketHub* shared_markets);

  void start() override;
  bool is_open() const override { return !closed_; }
  void close() override;

 private:
  using Clock = std::chrono::steady_clock;

  struct DepthStream {
    int req_id = 0;
    int rows = 0;
    bool smart = true;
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
  // One symbol's depth and trades on this connection, read from the same market.
  struct Feed {
    std::string symbol;
    std::optional<DepthStream> depth;
    std::optional<TradeStream> trades;
    bool done = false;
    bool scripted = false;  // played --depth-script and is quiet since
  };

  asio::awaitable<void> read_loop();
  asio::awaitable<void> pump();

  bool on_frame(std::string_view payload);
  bool on_hello(std::string_view payload);
  void on_request(const ibkr::codec::StartApi& request);
  void on_request(const ibkr::codec::ReqContractData& request);
  void on_request(const ibkr::codec::ReqMktDepth& request);
  void on_request(const ibkr::codec::CancelMktDepth& request);
  void on_request(const ibkr::codec::ReqTickByTickData& request);
  void on_request(const ibkr::codec::CancelTickByTickData& request);
  void on_request(const ibkr::codec::ReqCurrentTime& request);
  void on_request(const ibkr::codec::UnknownRequest& request);

  // The symbol to stream for a request, or nullptr once the request has been refused.
  // `refused` counts this kind's refusals on the connection, for --reject-count.
  const SymbolInfo* streamable(int req_id, const std::string& symbol,
                               std::optional<int> reject_code, std::int64_t& refused);
  template <class Stream>
  Feed* feed_with(std::optional<Stream> Feed::*stream, int req_id);
  Feed& feed_for(const std::string& symbol, bool for_depth);
  MarketHub& markets() { return shared_markets_ ? *shared_markets_ : *own_markets_; }
  void on_market(const std::string& symbol, const Market& market, const Step& step);
  void produce();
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
  void fire_depth_events(Feed& feed);
  void fire_trade_events(Feed& feed);
  void fire_connection_events();
  // An event that acts on the whole connection or server, whichever count set it off.
  void fire_connection_event(const ScenarioEvent& event);
  void broker_message(int code, const std::string& text);
  void forget_subscriptions();
  void stop_depth(Feed& feed);
  void stop_trades(Feed& feed);
  Clock::time_point next_due() const;

  void emit(const ibkr::codec::ServerMessage& message);
  void send_error(int id, int code, std::string text = {});
  bool muted() const { return dropping_ || stalled_ || silent_ || closed_; }
  void wake();

  asio::ip::tcp::socket socket_;
  asio::steady_timer wake_;
  const SimOptions& options_;
  const int number_;
  const std::function<void(int)> restart_server_;
  int version_ = 0;
  bool started_api_ = false;
  std::string pending_;  // frames waiting for the pump
  std::string writing_;  // the batch the pump is writing
  std::int64_t messages_ = 0;
  bool dropping_ = false;  // close once pending_ is written
  bool stalled_ = false;   // half a frame went out; nothing more ever will
  bool silent_ = false;    // --no-handshake, or a scripted silence
  bool closed_ = false;
  bool link_down_ = false;  // a 1100 went out: no market data until a 1101 or 1102
  std::int64_t depth_refused_ = 0;
  std::int64_t ticks_refused_ = 0;
  MarketHub* const shared_markets_;
  std::unique_ptr<MarketHub> own_markets_;  // at rate 0 only
  int listener_id_ = 0;
  std::vector<std::unique_ptr<Feed>> feeds_;
};

}  // namespace quelmir::sim
