/*
 * Runs market data requests over one shared connection, giving each its own route and mailbox. A
 * request registers its route under an id and keeps hold of the mailbox; messages delivered to the
 * route gather there and reach the mailbox at hand_over. Depth, trades and quotes come back as
 * subscriptions, which keep the client alive and carry their cancel request ready encoded.
 * Contract details are instead awaited under a time limit and give a single result. Which broker
 * codes end a request is decided in one place, ends_request, used by both kinds of route.
 */
#include "quelmir/ibkr/client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "connection.hpp"
#include "mailbox.hpp"
#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/ibkr/feed_queue.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"
#include "quelmir/runtime/deadline.hpp"
#include "quelmir/runtime/select.hpp"
#include "quote_plan.hpp"

namespace quelmir::ibkr {

namespace {

// A route's gathered items and its end, handed to a mailbox in one go.
template <class Item>
class Gathered {
 public:
  explicit Gathered(std::size_t capacity)
      : items(std::make_shared<detail::Mailbox<Item>>(capacity)) {}

  void add(Item item) { pending_.push_back(std::move(item)); }
  // Sets a flag and no more: the mailbox is closed by the next hand_over.
  void end() { ended_ = true; }
  // Pushes before closing, so an error that ends the stream gets in ahead of the close.
  void hand_over() {
    items->push_all(pending_);
    if (ended_) items->close();
  }
  bool has_room() const { return items->has_room(); }
  runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& wake) const {
    return items->notify_room(wake);
  }

  // Shared with the subscription or the awaiting task, so the mailbox outlives the route if the
  // route goes first.
  const std::shared_ptr<detail::Mailbox<Item>> items;

 private:
  std::vector<Item> pending_;  // strand only: gathered since the last hand-over
  bool ended_ = false;
};

// Depth and trade streams: data items, errors and (for streams that tell them apart) notices
// in arrival order into the subscription's mailbox; a terminal error ends the request.
template <class Item>
class StreamRoute final : public detail::Route {
 public:
  // Returns false once the request is over. Where Item cannot hold a BrokerNotice, a notice code
  // goes on as a BrokerError, but the stream continues because ends_request is false for it.
  bool deliver(codec::ServerMessage& message) override {
    if (auto* error = std::get_if<codec::ErrorMessage>(&message)) {
      if constexpr (std::is_constructible_v<Item, BrokerNotice>) {
        if (is_notice_code(error->code)) {
          gathered.add(BrokerNotice{broker_error_code(error->code), std::move(error->text)});
          return true;
        }
      }
      const bool over = ends_request(error->code);
      gathered.add(BrokerError{broker_error_code(error->code), std::move(error->text)});
      if (over) gathered.end();
      return !over;
    }
    // The item type decides what is kept: a message that cannot construct an Item is dropped and
    // the request goes on.
    std::visit(
        [this](auto& m) {
          if constexpr (std::is_constructible_v<Item, std::decay_t<decltype(m)>&&>) {
            gathered.add(std::move(m));
          }
        },
        message);
    return true;
  }

  // Puts a marker where the missing row would have stood among the gathered items. Item types
  // without DepthRowLost, and lost messages of other kinds, leave no trace here.
  void message_lost(codec::MessageId id) override {
    if constexpr (std::is_constructible_v<Item, DepthRowLost>) {
      if (id == codec::MessageId::market_depth || id == codec::MessageId::market_depth_l2) {
        gathered.add(DepthRowLost{});
      }
    }
  }

  void end(const std::optional<Error>& reason) override {
    // This error has no broker code, so display() shows the bare text. Without a reason the reader
    // sees just the end.
    if (reason) gathered.add(BrokerError{{}, reason->message});
    gathered.end();
  }

  void hand_over() override { gathered.hand_over(); }
  bool has_room() const override { return gathered.has_room(); }
  runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& wake) const override {
    return gathered.notify_room(wake);
  }

  Gathered<Item> gathered{kFeedQueueCapacity};
};

using ContractDetailsAnswer = Result<std::vector<codec::ContractDetails>>;

// Collects the records of one request into a single answer. The answer is never partial: records
// gathered before an error or a lost connection are not handed on.
class ContractDetailsRoute final : public detail::Route {
 public:
  bool deliver(codec::ServerMessage& message) override {
    if (auto* record = std::get_if<codec::ContractData>(&message)) {
      records_.push_back(std::move(record->details));
      return true;
    }
    if (std::holds_alternative<codec::ContractDataEnd>(message)) {
      // An end marker with no records before it gives an empty list, which is a success and not an
      // error.
      answer(std::move(records_));
      return false;
    }
    if (auto* error = std::get_if<codec::ErrorMessage>(&message)) {
      // A code that does not end the request is logged and the wait goes on; the caller does not
      // see it.
      if (!ends_request(error->code)) {
        log::ibkr().info("Contract details notice {}: {}", error->code,
                         log::outside_text(error->text));
        return true;
      }
      const auto code = broker_error_code(error->code);
      answer(Error{BrokerError{code, std::move(error->text)}.display(), code});
      return false;
    }
    return true;
  }

  // Without a reason the answer is still an error, so a closed connection cannot pass for a
  // contract that has no records.
  void end(const std::optional<Error>& reason) override {
    answer(reason ? *reason
                  : Error{"the connection closed before the contract details "
                          "arrived"});
  }

  void hand_over() override { gathered.hand_over(); }
  bool has_room() const override { return gathered.has_room(); }
  runtime::detail::ParkTicket notify_room(
      const std::shared_ptr<runtime::detail::Event>& wake) const override {
    return gathered.notify_room(wake);
  }

  // One answer, whatever the records' number: the records gather here, not in the mailbox.
  Gathered<ContractDetailsAnswer> gathered{1};

 private:
  void answer(ContractDetailsAnswer value) {
    gathered.add(std::move(value));
    gathered.end();
  }

  std::vector<codec::ContractDetails> records_;
};

// Ends a request when the awaiting task leaves early (cancelled): nothing is left routed.
class RequestScope {
 public:
  // Takes charge of a request that is already registered, so it is built only after request() has
  // given an id.
  RequestScope(detail::Connection& connection, std::int32_t id,
               std::shared_ptr<detail::Mailbox<ContractDetailsAnswer>> answer)
      : connection_(connection), id_(id), answer_(std::move(answer)) {}
  // A copy would end the same request a second time.
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  // Runs on every way out: answered, timed out or cancelled. The mailbox is abandoned first, so
  // nothing waits for room in it, and the request then ends with an empty cancel request.
  ~RequestScope() {
    answer_->abandon();
    connection_.end_request(id_, {});
  }

 private:
  // A plain reference: the connection has to outlive the scope.
  detail::Connection& connection_;
  std::int32_t id_;
  std::shared_ptr<detail::Mailbox<ContractDetailsAnswer>> answer_;
};

}  // namespace

// With code 7 and text "x" this gives "error 7: x"; with no code, just "x".
std::string BrokerError::display() const {
  if (!code) return text;
  return fmt::format("error {}: {}", code.value(), text);
}

// Both ends of the range count as notices.
bool is_notice_code(std::int32_t error_code) {
  return error_code >= broker_code::first_notice && error_code <= broker_code::last_notice;
}

// Ending is the default: a code continues the request only if it is a notice, one of the two named
// below or a permission advisory. An unknown code therefore ends it.
bool ends_request(std::int32_t error_code) {
  if (is_notice_code(error_code)) return false;
  if (error_code == broker_code::depth_reset || error_code == broker_code::competing_live_session) {
    return false;
  }
  const auto& advisories = broker_code::permission_advisories;
  return std::find(advisories.begin(), advisories.end(), error_code) == advisories.end();
}

asio::awaitable<Result<std::shared_ptr<Client>>> Client::connect(asio::any_io_executor executor,
                                                                 std::string address,
                                                                 std::int32_t client_id,
                                                                 ClientOptions options) {
  auto connection = std::make_shared<detail::Connection>(executor, address, options);
  // A value here means failure, and then no Client is made.
  if (auto failure = co_await detail::Connection::start(connection, client_id)) {
    co_return std::move(*failure);
  }
  // Held by a shared pointer because the subscription methods call shared_from_this().
  co_return std::shared_ptr<Client>(new Client(std::move(connection), std::move(executor),
                                               std::move(address), client_id, options));
}

Client::Client(std::shared_ptr<detail::Connection> connection, asio::any_io_executor executor,
               std::string address, std::int32_t client_id, ClientOptions options)
    : connection_(std::move(connection)),
      executor_(std::move(executor)),
      address_(std::move(address)),
      client_id_(client_id),
      options_(options) {}

// Each subscription not yet released holds a shared pointer to the client, so the connection is
// closed here once the last of them has let go.
Client::~Client() {
  connection_->close();
}

runtime::WatchReceiver<std::optional<MarketVenues>> Client::market_venues() const {
  return connection_->venues();
}

int Client::server_version() const {
  return connection_->server_version();
}

bool Client::simulated() const {
  return connection_->simulated();
}

runtime::WatchReceiver<GatewayHealthView> Client::health() const {
  return connection_->health();
}

runtime::WatchReceiver<std::uint64_t> Client::data_lost() const {
  return connection_->data_lost();
}

// The caller must keep the client alive until this coroutine finishes, since it goes on using the
// client's members after it resumes.
asio::awaitable<Result<std::vector<codec::ContractDetails>>> Client::contract_details(
    codec::Contract contract) {
  auto route = std::make_shared<ContractDetailsRoute>();
  const auto answer = route->gathered.items;
  const int version = server_version();
  // Encoded in a callback because the id is not known until the connection assigns it. The
  // contract is moved out inside, so the callback is good for one call.
  auto id = connection_->request(route, [&](std::int32_t req_id) {
    return codec::encode_request(codec::ReqContractData{req_id, std::move(contract)}, version);
  });
  if (!id) co_return id.error();
  RequestScope scope(*connection_, *id, answer);
  runtime::Deadline limit(executor_, options_.answer_timeout);
  // The result is the position of the argument that became ready: 0 for the answer, 1 for the time
  // limit. Returning on 1 lets the scope end the request.
  if (co_await runtime::first_ready(*answer, limit) == 1) {
    // Counting in fractional seconds keeps short limits readable: 1500 ms prints as 1.5 s, 10 s as
    // 10 s.
    co_return Error{
        fmt::format("the gateway did not answer the contract details request within {:g} s",
                    std::chrono::duration<double>(options_.answer_timeout).count())};
  }
  auto taken = answer->try_pop();
  if (!taken.item) co_return Error{"the contract details request ended without an answer"};
  // The item is itself a Result, so a broker error passes through here as well as the records.
  co_return std::move(*taken.item);
}

// Returns without waiting for the broker. An error returned here means the request could not be
// made; a later refusal arrives as an item in the stream.
Result<DepthSubscription> Client::market_depth(codec::Contract contract, std::int32_t rows,
                                               bool smart_depth) {
  auto route = std::make_shared<StreamRoute<DepthItem>>();
  const int version = server_version();
  auto id = connection_->request(route, [&](std::int32_t req_id) {
    return codec::encode_request(
        codec::ReqMktDepth{req_id, std::move(contract), rows, smart_depth, ""}, version);
  });
  if (!id) return id.error();
  // The cancel request is encoded now, with the same id, smart_depth and version as the request,
  // so release() has only to pass it on.
  return DepthSubscription(shared_from_this(), *id, route->gathered.items,
                           codec::encode_request(codec::CancelMktDepth{*id, smart_depth}, version));
}

// Works as market_depth does, but its cancel request needs no more than the id.
Result<TradeSubscription> Client::all_last_trades(codec::Contract contract) {
  auto route = std::make_shared<StreamRoute<TradeItem>>();
  const int version = server_version();
  auto id = connection_->request(route, [&](std::int32_t req_id) {
    return codec::encode_request(
        codec::ReqTickByTickData{req_id, std::move(contract), "AllLast", 0, false}, version);
  });
  if (!id) return id.error();
  return TradeSubscription(shared_from_this(), *id, route->gathered.items,
                           codec::encode_request(codec::CancelTickByTickData{*id}, version));
}

Result<QuoteSubscription> Client::market_data(codec::Contract contract, std::string generic_ticks,
                                              std::int32_t market_data_type) {
  auto route = std::make_shared<StreamRoute<QuoteItem>>();
  const int version = server_version();
  // Both the contract and the tick list are moved out, so this callback too serves a single call.
  auto id = connection_->request(route, [&](std::int32_t req_id) {
    return detail::encode_quote_request(req_id, std::move(contract), std::move(generic_ticks),
                                        market_data_type, version);
  });
  if (!id) return id.error();
  return QuoteSubscription(shared_from_this(), *id, route->gathered.items,
                           codec::encode_request(codec::CancelMktData{*id}, version));
}

void Client::end_request(std::int32_t request_id, std::string cancel_request) {
  connection_->end_request(request_id, std::move(cancel_request));
}

template <class Item>
void Subscription<Item>::take_ready(std::vector<Item>& into) {
  // The StreamEnd goes in after the popped items, so a reader handles the last data before it
  // learns of the end.
  if (items_->try_pop_all(into) == runtime::ReceiveStatus::closed) into.emplace_back(StreamEnd{});
}

template <class Item>
bool Subscription<Item>::ready() const {
  return items_->ready();
}

template <class Item>
runtime::detail::ParkTicket Subscription<Item>::notify_ready(
    const std::shared_ptr<runtime::detail::Event>& wake) const {
  return items_->notify_ready(wake);
}

template <class Item>
void Subscription<Item>::release() {
  // A null client_ marks a subscription already released, which makes a second call harmless.
  if (!client_) return;
  // The reader must not wait for room that nobody will make.
  items_->abandon();
  // The exchange clears client_ first and keeps the client alive until the call returns. If this
  // was the last owner, the client is destroyed right after, and closes the connection.
  std::exchange(client_, nullptr)->end_request(request_id_, std::move(cancel_request_));
}

// The member templates are defined in this source file, so each item type in use has to be
// instantiated here; another one would fail to link.
template class Subscription<DepthItem>;
template class Subscription<TradeItem>;
template class Subscription<QuoteItem>;

}  // namespace quelmir::ibkr
