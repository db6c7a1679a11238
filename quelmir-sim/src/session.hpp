#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_walk.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "reports.hpp"
#include "sim_options.hpp"
#include "symbols.hpp"

namespace quelmir::sim {

// One client connection: a reader that answers requests as they come and a pump, the only
// writer, that sends queued replies and steps the markets at the configured rate. Both run on
// one thread, so neither needs a lock; the session lives as long as either coroutine holds it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(asio::ip::tcp::socket socket, const SimOptions& options, int number);

  void start();

 private:
  using Clock = std::chrono::steady_clock;

  struct DepthStream {
    int req_id = 0;
    bool smart = true;
    std::int64_t sent = 0;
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
  const SymbolInfo* streamable(int req_id, const std::string& symbol,
                               std::optional<int> reject_code);
  template <class Stream>
  Market* market_with(std::optional<Stream> Market::*stream, int req_id);
  Market& market_for(const std::string& symbol, std::int64_t start_cents, bool for_depth, int rows);
  void produce();
  void step(Market& market);
  void send_depth(Market& market, const DepthChange& change);
  void play_depth_script(Market& market);
  void send_trade(Market& market, const Trade& trade);
  void stop_at_cap(Market& market);
  void stop_trades_at_cap(Market& market);
  void fire_depth_events(Market& market);
  void fire_trade_events(Market& market);
  // Sends the scenario's errors due on a stream that has sent `sent` messages; true after a 317.
  bool send_scripted_errors(ScenarioScope scope, int req_id, std::int64_t sent);
  void fire_connection_events();
  void stop_depth(Market& market);
  void stop_trades(Market& market);
  Clock::time_point next_due() const;

  void emit(const ibkr::codec::ServerMessage& message);
  void send_error(int id, int code, std::string text = {});
  bool muted() const { return dropping_ || stalled_ || silent_ || closed_; }
  void wake();
  void close();

  asio::ip::tcp::socket socket_;
  asio::steady_timer wake_;
  const SimOptions& options_;
  const int number_;
  int version_ = 0;
  bool started_api_ = false;
  std::string pending_;  // frames waiting for the pump
  std::string writing_;  // the batch the pump is writing
  std::int64_t messages_ = 0;
  bool dropping_ = false;  // close once pending_ is written
  bool stalled_ = false;   // half a frame went out; nothing more ever will
  bool silent_ = false;    // --no-handshake
  bool closed_ = false;
  std::vector<std::unique_ptr<Market>> markets_;
};

}  // namespace quelmir::sim
