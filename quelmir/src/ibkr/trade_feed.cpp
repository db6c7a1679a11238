#include "quelmir/ibkr/trade_feed.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/mapping.hpp"
#include "quelmir/ibkr/retry_plan.hpp"
#include "quelmir/ibkr/skip_report.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"
#include "quelmir/runtime/deadline.hpp"
#include "quelmir/runtime/select.hpp"
#include "quelmir/runtime/task.hpp"

namespace quelmir::ibkr {

namespace {

// The broker counts from when each request reaches it, and the one before may have taken longer
// on its way than the next: a request sent exactly 15 s later could arrive sooner than that.
constexpr auto kTransitMargin = std::chrono::milliseconds(200);

// A trade request that ended on the broker's limit (too many tick-by-tick requests) is asked
// for again after a pause; the depth of the same feed streams on meanwhile.
bool waits_for_limit(const std::error_code& ended_by) {
  return retry_pace_for(ended_by) == RetryPace::slowest;
}

using LimitRefusal = runtime::WatchSender<std::optional<std::string>>;

// Holds the request back until the broker's spacing of tick-by-tick requests for the symbol
// allows it, then books it; false when the consumer let go meanwhile. Another feed may take the
// turn first, so the turn is looked at again after each wait, but told once.
template <class Gone>
asio::awaitable<bool> wait_for_turn(TickByTickPacer& pacer, const std::string& symbol,
                                    const asio::any_io_executor& executor,
                                    const Gone& receiver_gone) {
  bool told = false;
  for (;;) {
    const auto now = TickByTickPacer::Clock::now();
    const auto wait = pacer.wait_for(symbol, now - kTransitMargin);
    if (wait <= TickByTickPacer::Clock::duration::zero()) {
      pacer.asked(symbol, now);
      co_return true;
    }
    if (!told) {
      log::ibkr().info(
          "Trade ticks for {} in {:.1f} s: one tick-by-tick request per instrument per {:g} s",
          symbol, std::chrono::duration<double>(wait).count(),
          std::chrono::duration<double>(pacer.spacing()).count());
      told = true;
    }
    runtime::Deadline turn(executor, wait);
    if (co_await runtime::first_ready(receiver_gone, turn) == 0) co_return false;
  }
}

void log_skipped_trades(const std::string& symbol, const SkipReport::Line& line) {
  log::ibkr().warn("Skipped {} trade(s) for {} that the broker cannot have meant (the last: {})",
                   line.count, symbol, line.last_fault);
}

asio::awaitable<void> run_trade_subscription(std::shared_ptr<Client> client, Instrument instrument,
                                             std::shared_ptr<TickByTickPacer> pacer,
                                             runtime::QueueSender<TradeUpdate> trades,
                                             std::shared_ptr<StreamEndNote> end_note,
                                             std::optional<LimitRefusal> limit_refusal) {
  auto& log = log::ibkr();
  // The broker's spacing holds per instrument: each month of a future is one of its own, and
  // its local symbol names it apart from the others.
  const std::string& symbol = instrument.name;
  // Let go at once when the consumer does (see the depth feed).
  const auto receiver_gone = trades.receiver_gone();
  auto data_lost = client->data_lost();
  SkipReport skips;
  bool refusal_told = false;
  for (bool asking = true, first = true; asking; first = false) {
    asking = false;
    if (!co_await wait_for_turn(*pacer, symbol, client->executor(), receiver_gone)) {
      log.debug("Trade receiver dropped for {}", symbol);
      if (first) co_return;
      break;
    }
    auto requested = client->all_last_trades(instrument.contract);
    if (!requested) {
      log.error("Failed to subscribe to trades for {}: {}", symbol,
                log::outside_text(requested.error().message));
      // A stream that never started has nothing to end.
      if (first) co_return;
      break;
    }
    std::optional<TradeSubscription> subscription(std::move(*requested));
    // Once per stream, however often it is asked for again.
    if (first) log.info("Trade tick subscription active for {}", symbol);

    std::error_code ended_by;
    std::vector<TradeItem> items;
    std::string ended_with;  // the gateway's words
    for (;;) {
      const auto ready = co_await runtime::first_ready(receiver_gone, data_lost, *subscription);
      if (ready == 0) {
        log.debug("Trade receiver dropped for {}", symbol);
        break;
      }
      if (ready == 1) {
        data_lost.get();
        log.warn("The gateway lost the trade ticks for {}; requesting them again", symbol);
        asking = true;
        break;
      }
      // What one read brought goes on as one batch (see the depth feed).
      items.clear();
      subscription->take_ready(items);
      std::vector<TradeUpdate> batch;
      // On the viewer's clock: the order of the prints within IB's whole second is theirs.
      const std::int64_t arrived_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
      bool ended = false;
      for (auto it = items.begin(); !ended && it != items.end(); ++it) {
        if (std::holds_alternative<StreamEnd>(*it)) {
          asking = waits_for_limit(ended_by);
          ended = true;
        } else if (auto* error = std::get_if<BrokerError>(&*it)) {
          log.warn("Trade tick error for {}: {}", symbol, log::outside_text(error->display()));
          if (error->code && ends_request(error->code.value())) {
            ended_by = error->code;
            ended_with = error->text;
            if (end_note) end_note->record(*error);
          }
        } else {
          auto& tick = std::get<codec::TickByTickTrade>(*it);
          if (auto fault = trade_fault(tick.price, tick.size)) {
            if (auto line = skips.skipped(std::move(*fault), SkipReport::Clock::now())) {
              log_skipped_trades(symbol, *line);
            }
          } else {
            TradeUpdate update = to_trade_update(std::move(tick));
            update.arrived_ms = arrived_ms;
            batch.push_back(std::move(update));
          }
        }
      }
      const bool traded = !batch.empty();
      if (traded && !co_await trades.send_all(std::move(batch))) {
        log.debug("Trade receiver dropped for {}", symbol);
        asking = false;
        break;
      }
      // Trades flow again: the tape is no longer held back.
      if (refusal_told && traded) {
        limit_refusal->send(std::nullopt);
        refusal_told = false;
      }
      if (ended) break;
    }
    if (!asking || !waits_for_limit(ended_by)) continue;
    const auto pause = client->options().limit_pause;
    log.warn("Trade ticks for {} refused by the broker's limit; requesting them again in {} s",
             symbol, std::chrono::duration<double>(pause).count());
    if (limit_refusal && !refusal_told) {
      limit_refusal->send(ended_with);
      refusal_told = true;
    }
    runtime::Deadline wait(client->executor(), pause);
    if (co_await runtime::first_ready(receiver_gone, wait) == 0) break;
  }
  if (const auto line = skips.held_back()) log_skipped_trades(symbol, *line);
  log.warn("Trade tick stream ended for {}", symbol);
}

}  // namespace

asio::awaitable<runtime::QueueReceiver<TradeUpdate>> subscribe_trades(
    std::shared_ptr<Client> client, Instrument instrument, std::shared_ptr<TickByTickPacer> pacer,
    std::shared_ptr<StreamEndNote> end_note, std::optional<LimitRefusal> limit_refusal) {
  auto [sender, receiver] = runtime::make_bounded_queue<TradeUpdate>(kFeedQueueCapacity);
  log::ibkr().info("Subscribing to tick-by-tick trades for {}", instrument.name);
  auto executor = client->executor();
  runtime::spawn_detached(
      executor,
      run_trade_subscription(std::move(client), std::move(instrument), std::move(pacer),
                             std::move(sender), std::move(end_note), std::move(limit_refusal)));
  co_return std::move(receiver);
}

}  // namespace quelmir::ibkr
