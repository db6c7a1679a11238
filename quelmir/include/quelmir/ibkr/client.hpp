#pragma once

// Our own TWS API client: one TCP connection to TWS or IB Gateway, the API handshake, and the
// requests the viewer needs (contract details, market depth, tick-by-tick trades, the quote line).
//
//   auto client = co_await Client::connect(executor, "127.0.0.1:4002", 7);
//   if (!client) ...client.error().message...
//   auto depth = (*client)->market_depth(codec::stock_contract("AAPL"), 10, true);
//   for (;;) {
//     co_await runtime::first_ready(*depth);   // beside whatever else the task waits for
//     items.clear();
//     depth->take_ready(items);
//     for (auto& item : items) ...                // StreamEnd comes last, once it is over
//   }                        // destroying the subscription cancels it at the gateway
//
// The connection is shared: the client handle, and every subscription taken from it, keep it
// open; it closes when the last of them is released. A reader task on the connection's own
// strand routes every message by request id into a per-request buffer of bounded size: a
// consumer that falls behind holds the reader (nothing is dropped, and memory stays flat), and
// the gateway's own buffers take the wait. When the connection ends, for whatever reason,
// every open request ends with it.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/contract_details.hpp"
#include "quelmir/ibkr/codec/messages.hpp"
#include "quelmir/ibkr/gateway_health.hpp"
#include "quelmir/ibkr/link_watch.hpp"
#include "quelmir/ibkr/market_venues.hpp"
#include "quelmir/result.hpp"
#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/detail/wait_list.hpp"
#include "quelmir/runtime/watch.hpp"

namespace quelmir::ibkr {

namespace detail {
class Connection;
template <class T>
class Mailbox;
}  // namespace detail

struct ClientOptions {
  // TCP connect plus API handshake: an unresponsive host cannot hold a connect longer.
  std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(20);
  // A gateway that stops in the middle of a frame for this long has broken the stream.
  std::chrono::steady_clock::duration stall_timeout = std::chrono::seconds(30);
  // A request the gateway answers once (the contract lookup) gives up after this long: a
  // gateway that never answers must not hold up the feed.
  std::chrono::steady_clock::duration answer_timeout = std::chrono::seconds(10);
  // A link that dies without TCP noticing: a quiet gateway is asked for its clock, and one
  // that does not answer in time is given up (the feed then reconnects).
  LinkWatch::Options link_watch{};
  // A stream the broker refused for one of its limits (too many tick-by-tick requests at once)
  // is asked for again after this long, as long as the connection lives: closing another
  // window frees the limit. The pace of the feed's slowest reconnect.
  std::chrono::steady_clock::duration limit_pause = std::chrono::seconds(30);
};

// The stream is over: the request ended at the gateway, or the connection closed.
struct StreamEnd {
  friend bool operator==(const StreamEnd&, const StreamEnd&) = default;
};

// An error for one request: from the gateway (its code, of broker_category(), with the gateway's
// own text beside it), or from the client itself (the connection was lost or broken; no code).
struct BrokerError {
  std::error_code code;
  std::string text;

  // "error 200: No security definition has been found for the request." or the bare text.
  std::string display() const;

  friend bool operator==(const BrokerError&, const BrokerError&) = default;
};

// A gateway warning for a request (codes 2100 to 2199); the request stays live.
struct BrokerNotice {
  std::error_code code;  // of broker_category()
  std::string text;

  friend bool operator==(const BrokerNotice&, const BrokerNotice&) = default;
};

// A depth row the gateway sent could not be read: the rows' positions after it cannot be
// trusted, so the book must be requested again.
struct DepthRowLost {
  friend bool operator==(const DepthRowLost&, const DepthRowLost&) = default;
};

using DepthItem = std::variant<StreamEnd, BrokerError, BrokerNotice, DepthRowLost,
                               codec::MarketDepth, codec::MarketDepthL2>;
using TradeItem = std::variant<StreamEnd, BrokerError, codec::TickByTickTrade>;
using QuoteItem =
    std::variant<StreamEnd, BrokerError, BrokerNotice, codec::TickPrice, codec::TickSize,
                 codec::TickGeneric, codec::TickString, codec::MarketDataType>;

// Error codes that leave a request running: the warning band and the advisories TWS sends
// while it keeps streaming (317 depth reset among them).
bool ends_request(std::int32_t error_code);
bool is_notice_code(std::int32_t error_code);

class Client;

// A live request's stream of items. Move-only; destroying it cancels the request at the
// gateway (when it is still running there) and later messages for it are skipped.
template <class Item>
class Subscription {
 public:
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      release();
      client_ = std::move(other.client_);
      request_id_ = other.request_id_;
      items_ = std::move(other.items_);
      cancel_request_ = std::move(other.cancel_request_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { release(); }

  // Appends every item queued now, in arrival order, to `into`, and StreamEnd once the stream
  // is over (and again at every later call); never waits. What one read of the socket brought
  // for this request comes in one call.
  void take_ready(std::vector<Item>& into);

  // Select protocol (see quelmir/runtime/select.hpp): take_ready() has something to give.
  bool ready() const;
  runtime::detail::ParkTicket notify_ready(
      const std::shared_ptr<runtime::detail::Event>& wake) const;

  std::int32_t request_id() const { return request_id_; }

 private:
  friend class Client;
  Subscription(std::shared_ptr<Client> client, std::int32_t request_id,
               std::shared_ptr<detail::Mailbox<Item>> items, std::string cancel_request)
      : client_(std::move(client)),
        request_id_(request_id),
        items_(std::move(items)),
        cancel_request_(std::move(cancel_request)) {}

  void release();

  std::shared_ptr<Client> client_;
  std::int32_t request_id_ = 0;
  std::shared_ptr<detail::Mailbox<Item>> items_;
  std::string cancel_request_;  // the encoded cancel, sent on release
};

// Defined in the library for these two item types.
extern template class Subscription<DepthItem>;
extern template class Subscription<TradeItem>;
extern template class Subscription<QuoteItem>;
using DepthSubscription = Subscription<DepthItem>;
using TradeSubscription = Subscription<TradeItem>;
using QuoteSubscription = Subscription<QuoteItem>;

class Client : public std::enable_shared_from_this<Client> {
 public:
  // Connects to "host:port" (an IPv6 literal in brackets), performs the API handshake
  // (advertising versions 100..200, refusing a gateway below 164) and starts the API with
  // `client_id`. Ready once the gateway has sent both the next valid order id and the
  // managed accounts. Error texts: "error 326: ..." for a client id in use, "early eof ..."
  // for a socket closed during the handshake, "timed out ..." past options.connect_timeout.
  static asio::awaitable<Result<std::shared_ptr<Client>>> connect(asio::any_io_executor executor,
                                                                  std::string address,
                                                                  std::int32_t client_id,
                                                                  ClientOptions options = {});

  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& address() const { return address_; }
  std::int32_t client_id() const { return client_id_; }
  int server_version() const;
  // The gateway said, as the connection started, that it is a simulator: its market is not
  // the broker's.
  bool simulated() const;
  // Whether the gateway and the link can be trusted now: stale while IB's servers are out of
  // reach (1100), a data farm is broken, another session holds the data (10197), or a probe
  // of a quiet link goes unanswered.
  runtime::WatchReceiver<GatewayHealthView> health() const;
  // Changes each time the gateway says its data was lost (1101): every subscription must be
  // requested again.
  runtime::WatchReceiver<std::uint64_t> data_lost() const;
  // The venues the account sees the instrument on, from the gateway's latest list of them
  // (2152, sent on a depth request); none before one came. Changes only with the list.
  runtime::WatchReceiver<std::optional<MarketVenues>> market_venues() const;

  const ClientOptions& options() const { return options_; }

  // The executor given to connect(): where subscriptions may run their tasks.
  const asio::any_io_executor& executor() const { return executor_; }

  // Every record of the answer in the order sent, or the gateway's error for the request, or
  // "the gateway did not answer ... within N s" past options.answer_timeout.
  asio::awaitable<Result<std::vector<codec::ContractDetails>>> contract_details(
      codec::Contract contract);

  // REQ_MKT_DEPTH without options, SMART or at the contract's exchange (a future's; the broker
  // refuses SMART depth for one), and cancelled alike. Errors only when the connection is already
  // closed; what the gateway says about the request arrives on the subscription.
  Result<DepthSubscription> market_depth(codec::Contract contract, std::int32_t rows,
                                         bool smart_depth);

  // REQ_TICK_BY_TICK_DATA "AllLast", live ticks only (0 historical), sizes included. Every
  // gateway error or warning for it arrives as a BrokerError item.
  Result<TradeSubscription> all_last_trades(codec::Contract contract);

  // REQ_MKT_DATA streaming (no snapshot) with the generic ticks named, right after
  // REQ_MARKET_DATA_TYPE `market_data_type` (1 live, 3 delayed): the gateway keeps the type for
  // the connection's later requests and forgets it when it restarts, so it goes with each
  // request. Errors only when the connection is already closed.
  Result<QuoteSubscription> market_data(codec::Contract contract, std::string generic_ticks,
                                        std::int32_t market_data_type);

 private:
  template <class Item>
  friend class Subscription;

  Client(std::shared_ptr<detail::Connection> connection, asio::any_io_executor executor,
         std::string address, std::int32_t client_id, ClientOptions options);

  void end_request(std::int32_t request_id, std::string cancel_request);

  std::shared_ptr<detail::Connection> connection_;
  asio::any_io_executor executor_;
  std::string address_;
  std::int32_t client_id_;
  ClientOptions options_;
};

}  // namespace quelmir::ibkr
