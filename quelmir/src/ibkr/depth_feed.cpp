#include "quelmir/ibkr/depth_feed.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/mapping.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/runtime/task.hpp"

namespace quelmir::ibkr {

namespace {

constexpr std::int32_t kDepthReset = 317;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

asio::awaitable<void> run_depth_subscription(std::shared_ptr<Client> client, std::string symbol,
                                             std::int32_t rows,
                                             runtime::QueueSender<DepthUpdate> updates) {
  auto& log = log::ibkr();
  auto requested = client->market_depth(codec::stock_contract(symbol), rows, true);
  if (!requested) {
    log.error("Failed to subscribe to market depth for {}: {}", symbol, requested.error().message);
    co_return;
  }
  std::optional<DepthSubscription> subscription(std::move(*requested));
  log.info("Market depth subscription active for {}", symbol);

  for (bool running = true; running;) {
    auto item = co_await subscription->next();
    std::optional<DepthUpdate> update;
    std::visit(
        Overloaded{
            [&](StreamEnd&) { running = false; },
            [&](BrokerError& error) {
              log.warn("Depth error for {}: {}", symbol, error.display());
              // Rows on screen are stale after a reset: the book starts over.
              if (error.code == kDepthReset) update = depth_reset();
            },
            [&](BrokerNotice& notice) { log.warn("Depth notice for {}: {}", symbol, notice.text); },
            [&](codec::MarketDepth& row) { update = to_depth_update(row); },
            [&](codec::MarketDepthL2& row) { update = to_depth_update(std::move(row)); },
        },
        item);
    if (update && !co_await updates.send(std::move(*update))) {
      log.debug("Depth receiver dropped for {}", symbol);
      running = false;
    }
  }
  log.warn("Market depth stream ended for {}", symbol);
  subscription.reset();
}

}  // namespace

asio::awaitable<runtime::QueueReceiver<DepthUpdate>> subscribe_depth(std::shared_ptr<Client> client,
                                                                     std::string symbol,
                                                                     std::int32_t rows) {
  auto [sender, receiver] = runtime::make_bounded_queue<DepthUpdate>(kFeedQueueCapacity);
  log::ibkr().info("Subscribing to market depth for {} ({} rows, smart_depth=true)", symbol, rows);
  auto executor = client->executor();
  runtime::spawn_detached(executor, run_depth_subscription(std::move(client), std::move(symbol),
                                                           rows, std::move(sender)));
  co_return std::move(receiver);
}

}  // namespace quelmir::ibkr
