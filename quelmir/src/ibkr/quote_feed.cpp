/*
 * Runs a quote subscription as a detached task that passes ticks to the caller through a bounded
 * queue. The task waits for the receiver to go, for the gateway to lose its data, or for items of
 * the request. It hands the last two to a QuotePlan and carries out the returned step: send ticks,
 * ask again, or stop. The plan outlives the single request, so a switch to delayed data holds for
 * the later ones.
 */
#include "quelmir/ibkr/quote_feed.hpp"

#include <iterator>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/tick_types.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"
#include "quelmir/runtime/select.hpp"
#include "quelmir/runtime/task.hpp"
#include "quote_plan.hpp"

namespace quelmir::ibkr {

namespace {

// Ticks and the stream's end go unlogged. Notices yield no ticks, so the log is the only place
// they show up.
void log_item(const std::string& symbol, const QuoteItem& item) {
  if (const auto* error = std::get_if<BrokerError>(&item)) {
    log::ibkr().warn("Quote error for {}: {}", symbol, log::outside_text(error->display()));
  } else if (const auto* notice = std::get_if<BrokerNotice>(&item)) {
    // The client logs the venues' list when it changes.
    if (notice->code == broker_error_code(broker_code::market_data_venues)) return;
    log::ibkr().warn("Quote notice for {}: {}", symbol, log::outside_text(notice->text));
  }
}

asio::awaitable<void> run_quote_subscription(std::shared_ptr<Client> client, Instrument instrument,
                                             runtime::QueueSender<QuoteTick> ticks) {
  auto& log = log::ibkr();
  const std::string& symbol = instrument.name;
  const auto receiver_gone = ticks.receiver_gone();
  auto data_lost = client->data_lost();
  detail::QuotePlan plan;
  // Each pass is one request. `asking` is cleared first, so any break below ends the task; only a
  // step that asks again brings another pass.
  for (bool asking = true, first = true; asking; first = false) {
    asking = false;
    // The contract must not be moved out of `instrument`, since a later pass sends it again.
    auto requested = client->market_data(instrument.contract, tick_type::kQuoteGenericTicks,
                                         plan.market_data_type());
    if (!requested) {
      log.error("Failed to subscribe to quotes for {}: {}", symbol,
                log::outside_text(requested.error().message));
      break;
    }
    // Local to the pass, so the old subscription is destroyed before the next request is made.
    std::optional<QuoteSubscription> subscription(std::move(*requested));
    if (first) log.info("Quote line active for {}", symbol);
    std::vector<QuoteItem> items;
    for (bool running = true; running;) {
      // The result is the position of the argument that is ready: 0 receiver gone, 1 data lost, 2
      // items to take.
      const auto ready = co_await runtime::first_ready(receiver_gone, data_lost, *subscription);
      if (ready == 0) {
        log.debug("Quote receiver dropped for {}", symbol);
        break;
      }
      // What one read brought goes on as one batch (see the depth feed), up to the item that
      // asks for the line again or ends it.
      std::vector<QuoteTick> batch;
      std::optional<std::int32_t> ask_again;
      bool over = false;
      if (ready == 1) {
        data_lost.get();
        log.warn("The gateway lost the quotes for {}; requesting them again", symbol);
        detail::QuotePlan::Step step = plan.on_data_lost();
        batch = std::move(step.ticks);
        ask_again = step.ask_again;
        over = step.over;
      } else {
        items.clear();
        subscription->take_ready(items);
        // Items after the deciding one belong to a request about to be let go, so they yield no
        // ticks.
        for (auto it = items.begin(); !ask_again && !over && it != items.end(); ++it) {
          log_item(symbol, *it);
          detail::QuotePlan::Step step = plan.on_item(*it);
          std::move(step.ticks.begin(), step.ticks.end(), std::back_inserter(batch));
          ask_again = step.ask_again;
          over = step.over;
        }
        if (ask_again == detail::kDelayedData) {
          log.warn("Live quotes for {} are not permitted; requesting delayed ones", symbol);
        }
      }
      // Sent before the step is acted on, so the receiver gets the tick that explains a switch or
      // a refusal before the task asks again or ends.
      if (!batch.empty() && !co_await ticks.send_all(std::move(batch))) {
        log.debug("Quote receiver dropped for {}", symbol);
        break;
      }
      asking = ask_again.has_value();
      running = !asking && !over;
    }
  }
  log.warn("Quote line ended for {}", symbol);
}

}  // namespace

asio::awaitable<runtime::QueueReceiver<QuoteTick>> subscribe_quotes(std::shared_ptr<Client> client,
                                                                    Instrument instrument) {
  auto [sender, receiver] = runtime::make_bounded_queue<QuoteTick>(kFeedQueueCapacity);
  log::ibkr().info("Subscribing to quotes for {}", instrument.name);
  // Fetched before the call below, where the order of evaluating arguments is unspecified and
  // `client` might already be moved from.
  auto executor = client->executor();
  runtime::spawn_detached(executor, run_quote_subscription(std::move(client), std::move(instrument),
                                                           std::move(sender)));
  // The caller gets the receiver even if the request fails later; that error goes to the log, not
  // into the queue.
  co_return std::move(receiver);
}

}  // namespace quelmir::ibkr
