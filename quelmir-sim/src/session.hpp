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
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "reports.hpp"
#include "sim_options.hpp"
#include "symbols.hpp"

namespace quelmir::sim {

// One client connection: a reader that answers requests as they come and a pump, the only
// writer, that sends queued replies and steps the markets at the configured rate. Both run on
// one thread, so neither needs a lock; the session lives as long as either coroutine holds it.
class Session : public Connection, public std::enable_shared_from_this<Session> {
 public:
  // `restart_server(seconds)` is what a scripted restart calls.
  Session(asio::ip::tcp::socket socket, const SimOptions& options, int number,
          std::function<void(int)> restart_server);

  void start() override;
  bool is_open() const override { return !closed_; }
  void close() override;

 private:
  using Clock = std::chrono::steady_clock;

  struct DepthStream {
    int req_id = 0;
    bool smart = true;
    std::int64_t sent = 0;
    // Rows due before the walk moves on: the book as it stood at the request, or the depth
    // script. They wait while the link is down.
    std::deque<DepthChange> opening;
    bool opening_is_script = false;  // its rows also build the sim's own list as they go out
  };
  struct TradeStream {
    int req_id = 0;
    std::string type;  // "AllLast", "Last", "BidAsk" or "MidPoint"
    std::int64_t sent = 0;
    std::vector<SentTrade> log;  // kept only for --dump-trades
  };
  // One symbol's simulated market on this connection; depth and trades read the same book.
  struct Market {
    std::string symbol;
    BookWalk walk;
    std::optional<DepthStream> depth;
    std::optional<TradeStream> trades;
    Clock::time_point due;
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
  Market* market_with(std::optional<Stream> Market::*stream, int req_id);
  Market& market_for(const std::string& symbol, std::int64_t start_cents, bool for_depth, int rows);
  void produce();
  void step(Market& market);
  void send_depth(Market& market, const DepthChange& change);
  void send_opening(Market& market);
  bool steps(const Market& market) const;
  void send_trade(Market& market, const Trade& trade);
  void stop_at_cap(Market& market);
  void stop_trades_at_cap(Market& market);
  void fire_depth_events(Market& market);
  void fire_trade_events(Market& market);
  void fire_connection_events();
  // An event that acts on the whole connection or server, whichever count set it off.
  void fire_connection_event(const ScenarioEvent& event);
  void broker_message(int code, const std::string& text);
  void forget_subscriptions();
  void stop_depth(Market& market);
  void stop_trades(Market& market);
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
  std::vector<std::unique_ptr<Market>> markets_;
};

}  // namespace quelmir::sim
