#include "quelmir/ibkr/client.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "connection.hpp"
#include "quelmir/ibkr/codec/requests.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"
#include "quelmir/runtime/deadline.hpp"
#include "quelmir/runtime/select.hpp"

namespace quelmir::ibkr {

namespace {

// Depth and trade streams: data items, errors and (for streams that tell them apart) notices
// in arrival order into the subscription's mailbox; a terminal error ends the request.
template <class Item>
class StreamRoute final : public detail::Route {
 public:
  bool deliver(codec::ServerMessage& message) override {
    if (auto* error = std::get_if<codec::ErrorMessage>(&message)) {
      if constexpr (std::is_constructible_v<Item, BrokerNotice>) {
        if (is_notice_code(error->code)) {
          pending_.push_back(BrokerNotice{error->code, std::move(error->text)});
          return true;
        }
      }
      const bool over = ends_request(error->code);
      pending_.push_back(BrokerError{error->code, std::move(error->text)});
      if (over) {
        flush();
        items->close();
      }
      return !over;
    }
    std::visit(
        [this](auto& m) {
          if constexpr (std::is_constructible_v<Item, std::decay_t<decltype(m)>&&>) {
            pending_.push_back(std::move(m));
          }
        },
        message);
    return true;
  }

  void message_lost(codec::MessageId id) override {
    if constexpr (std::is_constructible_v<Item, DepthRowLost>) {
      if (id == codec::MessageId::market_depth || id == codec::MessageId::market_depth_l2) {
        pending_.push_back(DepthRowLost{});
      }
    }
  }

  void flush() override { items->push_all(pending_); }

  void end(const std::optional<Error>& reason) override {
    if (reason) pending_.push_back(BrokerError{std::nullopt, reason->message});
    flush();
    items->close();
  }

  const std::shared_ptr<detail::Mailbox<Item>> items = std::make_shared<detail::Mailbox<Item>>();

 private:
  std::vector<Item> pending_;  // reader only: gathered since the last flush
};

using ContractDetailsAnswer = Result<std::vector<codec::ContractDetails>>;

class ContractDetailsRoute final : public detail::Route {
 public:
  bool deliver(codec::ServerMessage& message) override {
    if (auto* record = std::get_if<codec::ContractData>(&message)) {
      records_.push_back(std::move(record->details));
      return true;
    }
    if (std::holds_alternative<codec::ContractDataEnd>(message)) {
      answer->push(std::move(records_));
      answer->close();
      return false;
    }
    if (auto* error = std::get_if<codec::ErrorMessage>(&message)) {
      if (!ends_request(error->code)) {
        log::ibkr().info("Contract details notice {}: {}", error->code,
                         log::outside_text(error->text));
        return true;
      }
      answer->push(Error{BrokerError{error->code, std::move(error->text)}.display()});
      answer->close();
      return false;
    }
    return true;
  }

  void end(const std::optional<Error>& reason) override {
    answer->push(reason ? *reason
                        : Error{"the connection closed before the contract details "
                                "arrived"});
    answer->close();
  }

  const std::shared_ptr<detail::Mailbox<ContractDetailsAnswer>> answer =
      std::make_shared<detail::Mailbox<ContractDetailsAnswer>>();

 private:
  std::vector<codec::ContractDetails> records_;
};

// Ends a request when the awaiting task leaves early (cancelled): nothing is left routed.
class RequestScope {
 public:
  RequestScope(detail::Connection& connection, std::int32_t id)
      : connection_(connection), id_(id) {}
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  ~RequestScope() { connection_.end_request(id_, {}); }

 private:
  detail::Connection& connection_;
  std::int32_t id_;
};

}  // namespace

std::string BrokerError::display() const {
  if (!code) return text;
  return fmt::format("error {}: {}", *code, text);
}

bool is_notice_code(std::int32_t error_code) {
  return error_code >= 2100 && error_code <= 2199;
}

bool ends_request(std::int32_t error_code) {
  if (is_notice_code(error_code)) return false;
  switch (error_code) {
    case 317:    // depth reset: clear the book, the stream goes on
    case 10197:  // competing live session: data pauses, the session and the request stay
    case 10089:  // these four: market data permissions advisories while data keeps coming
    case 10090:
    case 10091:
    case 10167:
      return false;
    default:
      return true;
  }
}

asio::awaitable<Result<std::shared_ptr<Client>>> Client::connect(asio::any_io_executor executor,
                                                                 std::string address,
                                                                 std::int32_t client_id,
                                                                 ClientOptions options) {
  auto connection = std::make_shared<detail::Connection>(executor, address, options);
  if (auto failure = co_await detail::Connection::start(connection, client_id)) {
    co_return std::move(*failure);
  }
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

Client::~Client() {
  connection_->close();
}

int Client::server_version() const {
  return connection_->server_version();
}

runtime::WatchReceiver<GatewayHealthView> Client::health() const {
  return connection_->health();
}

runtime::WatchReceiver<std::uint64_t> Client::data_lost() const {
  return connection_->data_lost();
}

asio::awaitable<Result<std::vector<codec::ContractDetails>>> Client::contract_details(
    codec::Contract contract) {
  auto route = std::make_shared<ContractDetailsRoute>();
  const int version = server_version();
  auto id = connection_->request(route, [&](std::int32_t req_id) {
    return codec::encode_request(codec::ReqContractData{req_id, std::move(contract)}, version);
  });
  if (!id) co_return id.error();
  RequestScope scope(*connection_, *id);
  runtime::Deadline limit(executor_, options_.answer_timeout);
  if (co_await runtime::first_ready(*route->answer, limit) == 1) {
    co_return Error{
        fmt::format("the gateway did not answer the contract details request within {:g} s",
                    std::chrono::duration<double>(options_.answer_timeout).count())};
  }
  auto answer = route->answer->try_pop();
  if (!answer.item) co_return Error{"the contract details request ended without an answer"};
  co_return std::move(*answer.item);
}

Result<DepthSubscription> Client::market_depth(codec::Contract contract, std::int32_t rows,
                                               bool smart_depth) {
  auto route = std::make_shared<StreamRoute<DepthItem>>();
  const int version = server_version();
  auto id = connection_->request(route, [&](std::int32_t req_id) {
    return codec::encode_request(
        codec::ReqMktDepth{req_id, std::move(contract), rows, smart_depth, ""}, version);
  });
  if (!id) return id.error();
  return DepthSubscription(shared_from_this(), *id, route->items,
                           codec::encode_request(codec::CancelMktDepth{*id, smart_depth}, version));
}

Result<TradeSubscription> Client::all_last_trades(codec::Contract contract) {
  auto route = std::make_shared<StreamRoute<TradeItem>>();
  const int version = server_version();
  auto id = connection_->request(route, [&](std::int32_t req_id) {
    return codec::encode_request(
        codec::ReqTickByTickData{req_id, std::move(contract), "AllLast", 0, false}, version);
  });
  if (!id) return id.error();
  return TradeSubscription(shared_from_this(), *id, route->items,
                           codec::encode_request(codec::CancelTickByTickData{*id}, version));
}

void Client::end_request(std::int32_t request_id, std::string cancel_request) {
  connection_->end_request(request_id, std::move(cancel_request));
}

}  // namespace quelmir::ibkr
