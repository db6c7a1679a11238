#include "quelmir/ibkr/trade_feed.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/mapping.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/runtime/task.hpp"

namespace quelmir::ibkr {

namespace {

asio::awaitable<void> run_trade_subscription(std::shared_ptr<Client> client, std::string symbol,
                                             runtime::QueueSender<TradeUpdate> trades) {
  auto& log = log::ibkr();
  auto requested = client->all_last_trades(codec::stock_contract(symbol));
  if (!requested) {
    log.error("Failed to subscribe to trades for {}: {}", symbol, requested.error().message);
    co_return;
  }
  std::optional<TradeSubscription> subscription(std::move(*requested));
  log.info("Trade tick subscription active for {}", symbol);

  for (;;) {
    auto item = co_await subscription->next();
    if (std::holds_alternative<StreamEnd>(item)) break;
    if (auto* error = std::get_if<BrokerError>(&item)) {
      log.warn("Trade tick error for {}: {}", symbol, error->display());
      continue;
    }
    auto& tick = std::get<codec::TickByTickTrade>(item);
    if (!co_await trades.send(to_trade_update(std::move(tick)))) {
      log.debug("Trade receiver dropped for {}", symbol);
      break;
    }
  }
  log.warn("Trade tick stream ended for {}", symbol);
  subscription.reset();
}

}  // namespace

asio::awaitable<runtime::QueueReceiver<TradeUpdate>> subscribe_trades(
    std::shared_ptr<Client> client, std::string symbol) {
  auto [sender, receiver] = runtime::make_bounded_queue<TradeUpdate>(kFeedQueueCapacity);
  log::ibkr().info("Subscribing to tick-by-tick trades for {}", symbol);
  auto executor = client->executor();
  runtime::spawn_detached(
      executor, run_trade_subscription(std::move(client), std::move(symbol), std::move(sender)));
  co_return std::move(receiver);
}

}  // namespace quelmir::ibkr
