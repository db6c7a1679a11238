#include "quelmir/ibkr/quote_feed.hpp"

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/codec/unset_size.hpp"
#include "quelmir/ibkr/tick_types.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"
#include "quelmir/runtime/select.hpp"
#include "quelmir/runtime/task.hpp"

namespace quelmir::ibkr {

namespace {

constexpr std::int32_t kLive = 1;
constexpr std::int32_t kDelayed = 3;

bool has_size(double size) {
  return !std::isnan(size) && !codec::is_unset_size(size);
}

// How one quote request ended for the subscription task.
enum class RequestOutcome {
  over,         // the stream is over, or its consumer gone
  ask_delayed,  // ask again, for delayed figures
  ask_again,    // the gateway lost its data (1101): ask again as before
};

asio::awaitable<RequestOutcome> run_quote_request(Client& client, const std::string& symbol,
                                                  runtime::QueueSender<QuoteTick>& ticks,
                                                  runtime::WatchReceiver<std::uint64_t>& data_lost,
                                                  std::int32_t market_data_type, bool first) {
  auto& log = log::ibkr();
  auto requested = client.market_data(codec::stock_contract(symbol), tick_type::kQuoteGenericTicks,
                                      market_data_type);
  if (!requested) {
    log.error("Failed to subscribe to quotes for {}: {}", symbol,
              log::outside_text(requested.error().message));
    co_return RequestOutcome::over;
  }
  std::optional<QuoteSubscription> subscription(std::move(*requested));
  if (first) log.info("Quote line active for {}", symbol);
  const auto receiver_gone = ticks.receiver_gone();
  for (;;) {
    const auto ready = co_await runtime::first_ready(receiver_gone, data_lost, *subscription);
    if (ready == 0) {
      log.debug("Quote receiver dropped for {}", symbol);
      co_return RequestOutcome::over;
    }
    if (ready == 1) {
      data_lost.get();
      log.warn("The gateway lost the quotes for {}; requesting them again", symbol);
      co_return RequestOutcome::ask_again;
    }
    auto item = subscription->try_next();
    if (!item) continue;
    if (std::holds_alternative<StreamEnd>(*item)) co_return RequestOutcome::over;
    if (const auto* notice = std::get_if<BrokerNotice>(&*item)) {
      // The client logs the venues' list when it changes.
      if (notice->code != broker_error_code(broker_code::market_data_venues)) {
        log.warn("Quote notice for {}: {}", symbol, log::outside_text(notice->text));
      }
      continue;
    }
    std::vector<QuoteTick> out;
    std::optional<RequestOutcome> outcome;
    if (const auto* error = std::get_if<BrokerError>(&*item)) {
      log.warn("Quote error for {}: {}", symbol, log::outside_text(error->display()));
      switch (quote_error_reaction(*error, market_data_type == kDelayed)) {
        case QuoteErrorReaction::log_only:
          break;
        case QuoteErrorReaction::ask_delayed:
          out.emplace_back(QuoteDelayed{error->text});
          outcome = RequestOutcome::ask_delayed;
          break;
        case QuoteErrorReaction::delayed_follow:
          out.emplace_back(QuoteDelayed{error->text});
          break;
        case QuoteErrorReaction::refused:
          out.emplace_back(QuoteRefused{error->text});
          outcome = RequestOutcome::over;
          break;
      }
    } else {
      out = quote_ticks(*item);
    }
    for (auto& tick : out) {
      if (!co_await ticks.send(std::move(tick))) {
        log.debug("Quote receiver dropped for {}", symbol);
        co_return RequestOutcome::over;
      }
    }
    if (outcome) co_return *outcome;
  }
}

asio::awaitable<void> run_quote_subscription(std::shared_ptr<Client> client, std::string symbol,
                                             runtime::QueueSender<QuoteTick> ticks) {
  auto data_lost = client->data_lost();
  std::int32_t market_data_type = kLive;
  for (bool first = true;; first = false) {
    const auto outcome =
        co_await run_quote_request(*client, symbol, ticks, data_lost, market_data_type, first);
    if (outcome == RequestOutcome::over) break;
    if (outcome == RequestOutcome::ask_delayed) {
      log::ibkr().warn("Live quotes for {} are not permitted; requesting delayed ones", symbol);
      market_data_type = kDelayed;
    }
  }
  log::ibkr().warn("Quote line ended for {}", symbol);
}

}  // namespace

QuoteErrorReaction quote_error_reaction(const BrokerError& error, bool delayed_asked) {
  if (!error.code || error.code.category() != broker_category()) {
    return QuoteErrorReaction::log_only;
  }
  switch (error.code.value()) {
    case broker_code::live_quotes_need_subscription:
    case broker_code::no_market_data_permission:
      return delayed_asked ? QuoteErrorReaction::refused : QuoteErrorReaction::ask_delayed;
    case broker_code::delayed_quotes_follow:
      return QuoteErrorReaction::delayed_follow;
    case broker_code::delayed_quotes_not_enabled:
      return QuoteErrorReaction::refused;
    default:
      return ends_request(error.code.value()) ? QuoteErrorReaction::refused
                                              : QuoteErrorReaction::log_only;
  }
}

std::vector<QuoteTick> quote_ticks(const QuoteItem& item) {
  return std::visit(
      [](const auto& m) -> std::vector<QuoteTick> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, codec::TickPrice>) {
          std::vector<QuoteTick> out{QuoteNumber{m.tick_type, m.price}};
          if (has_size(m.size) && m.tick_type == tick_type::last) {
            out.emplace_back(QuoteNumber{tick_type::last_size, m.size});
          } else if (has_size(m.size) && m.tick_type == tick_type::delayed_last) {
            out.emplace_back(QuoteNumber{tick_type::delayed_last_size, m.size});
          }
          return out;
        } else if constexpr (std::is_same_v<M, codec::TickSize>) {
          if (!has_size(m.size)) return {};
          return {QuoteNumber{m.tick_type, m.size}};
        } else if constexpr (std::is_same_v<M, codec::TickGeneric>) {
          return {QuoteNumber{m.tick_type, m.value}};
        } else if constexpr (std::is_same_v<M, codec::TickString>) {
          return {QuoteText{m.tick_type, m.value}};
        } else if constexpr (std::is_same_v<M, codec::MarketDataType>) {
          return {QuoteDataKind{m.market_data_type}};
        } else {
          return {};
        }
      },
      item);
}

asio::awaitable<runtime::QueueReceiver<QuoteTick>> subscribe_quotes(std::shared_ptr<Client> client,
                                                                    std::string symbol) {
  auto [sender, receiver] = runtime::make_bounded_queue<QuoteTick>(kFeedQueueCapacity);
  log::ibkr().info("Subscribing to quotes for {}", symbol);
  auto executor = client->executor();
  runtime::spawn_detached(
      executor, run_quote_subscription(std::move(client), std::move(symbol), std::move(sender)));
  co_return std::move(receiver);
}

}  // namespace quelmir::ibkr
