#include "quelmir/ibkr/depth_feed.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client_errc.hpp"
#include "quelmir/ibkr/codec/contract.hpp"
#include "quelmir/ibkr/mapping.hpp"
#include "quelmir/ibkr/skip_report.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"
#include "quelmir/runtime/deadline.hpp"
#include "quelmir/runtime/select.hpp"
#include "quelmir/runtime/task.hpp"

namespace quelmir::ibkr {

namespace {

// Long enough not to hammer a gateway that keeps halting, short for a trader watching.
constexpr std::chrono::seconds kHaltedPause{2};
// A gateway whose every depth answer carries a row that cannot be read would otherwise be
// asked again as fast as it answers: the broker allows a client 50 messages a second.
constexpr std::chrono::seconds kRowLostPause{5};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

void log_skipped_rows(const std::string& symbol, const SkipReport::Line& line) {
  log::ibkr().warn(
      "Skipped {} depth row(s) for {} that the broker cannot have meant (the last: {})", line.count,
      symbol, line.last_fault);
}

// A row the broker cannot have meant stays out of the book. The rows around it still fit: the
// broker's own list holds no such row either, and should it be otherwise the book guard sees
// the drift and asks again.
template <class Row>
bool meant(const Row& row, const std::string& symbol, SkipReport& skips) {
  auto fault = depth_row_fault(row.operation, row.side, row.size);
  if (!fault) return true;
  if (auto line = skips.skipped(std::move(*fault), SkipReport::Clock::now())) {
    log_skipped_rows(symbol, *line);
  }
  return false;
}

// How one depth request ended for the subscription task.
enum class RequestOutcome {
  over,       // the stream is over (or its consumer gone)
  halted,     // the gateway halted depth (316): ask again after a pause
  data_lost,  // the gateway lost its data (1101): ask again at once
  row_lost,   // a row could not be read: ask again at once
  resized,    // the consumer wants another number of rows: ask again with them
  refused,    // the request could not be sent (the connection is closed)
};

// Runs one depth request until it ends; forwards its rows and resets.
asio::awaitable<RequestOutcome> run_depth_request(Client& client, const Instrument& instrument,
                                                  runtime::WatchReceiver<std::int32_t>& rows,
                                                  runtime::QueueSender<DepthUpdate>& updates,
                                                  runtime::WatchReceiver<std::uint64_t>& data_lost,
                                                  StreamEndNote* end_note, SkipReport& skips,
                                                  bool first) {
  auto& log = log::ibkr();
  const std::string& symbol = instrument.name;
  auto note_end = [&](BrokerError why) {
    if (end_note) end_note->record(std::move(why));
  };
  auto requested = client.market_depth(instrument.contract, rows.get(), instrument.smart_depth);
  if (!requested) {
    log.error("Failed to subscribe to market depth for {}: {}", symbol,
              log::outside_text(requested.error().message));
    note_end(BrokerError{{}, requested.error().message});
    co_return RequestOutcome::refused;
  }
  std::optional<DepthSubscription> subscription(std::move(*requested));
  // Once per stream, however often it is asked for again.
  if (first) log.info("Market depth subscription active for {}", symbol);

  // A consumer that lets go is noticed at once, not at the next row: on a quiet stock that
  // row may be minutes away, and until then the request holds one of the account's few depth
  // slots at the broker.
  const auto receiver_gone = updates.receiver_gone();
  auto outcome = RequestOutcome::over;
  std::vector<DepthItem> items;
  for (bool running = true; running;) {
    const auto ready = co_await runtime::first_ready(receiver_gone, data_lost, rows, *subscription);
    if (ready == 0) {
      log.debug("Depth receiver dropped for {}", symbol);
      break;
    }
    if (ready == 1) {
      data_lost.get();
      outcome = RequestOutcome::data_lost;
      break;
    }
    if (ready == 2) {
      // Unchanged but ready: whoever set the rows is gone, and with it the stream's consumer.
      if (rows.has_changed()) outcome = RequestOutcome::resized;
      break;
    }
    // What one read brought for this request goes on as one batch: one hand-over to the
    // forwarding task instead of one per row.
    items.clear();
    subscription->take_ready(items);
    std::vector<DepthUpdate> batch;
    for (auto it = items.begin(); running && it != items.end(); ++it) {
      std::visit(Overloaded{
                     [&](StreamEnd&) { running = false; },
                     [&](BrokerError& error) {
                       log.warn("Depth error for {}: {}", symbol,
                                log::outside_text(error.display()));
                       if (error.code == broker_error_code(broker_code::depth_halted)) {
                         outcome = RequestOutcome::halted;
                         return;
                       }
                       // The error that ends a stream is its last item.
                       if (!error.code || ends_request(error.code.value())) note_end(error);
                       // Rows on screen are stale after a reset: the book starts over.
                       if (error.code == broker_error_code(broker_code::depth_reset))
                         batch.push_back(depth_reset());
                     },
                     [&](BrokerNotice& notice) {
                       // The client logs the venues' list when it changes.
                       if (notice.code == broker_error_code(broker_code::market_data_venues))
                         return;
                       log.warn("Depth notice for {}: {}", symbol, log::outside_text(notice.text));
                     },
                     [&](DepthRowLost&) {
                       outcome = RequestOutcome::row_lost;
                       running = false;
                     },
                     [&](codec::MarketDepth& row) {
                       if (meant(row, symbol, skips)) batch.push_back(to_depth_update(row));
                     },
                     [&](codec::MarketDepthL2& row) {
                       if (meant(row, symbol, skips))
                         batch.push_back(to_depth_update(std::move(row)));
                     },
                 },
                 *it);
    }
    if (!batch.empty() && !co_await updates.send_all(std::move(batch))) {
      log.debug("Depth receiver dropped for {}", symbol);
      outcome = RequestOutcome::over;
      running = false;
    }
  }
  co_return outcome;
}

// `fixed_rows` keeps the row count's sender alive when the caller never changes it.
asio::awaitable<void> run_depth_subscription(
    std::shared_ptr<Client> client, Instrument instrument,
    runtime::WatchReceiver<std::int32_t> rows,
    [[maybe_unused]] std::optional<runtime::WatchSender<std::int32_t>> fixed_rows,
    runtime::QueueSender<DepthUpdate> updates, std::shared_ptr<StreamEndNote> end_note) {
  auto& log = log::ibkr();
  const std::string& symbol = instrument.name;
  const auto receiver_gone = updates.receiver_gone();
  auto data_lost = client->data_lost();
  SkipReport skips;
  SkipReport lost_rows;
  std::optional<SkipReport::Clock::time_point> asked_after_lost_row;
  for (bool first = true;; first = false) {
    const auto outcome = co_await run_depth_request(*client, instrument, rows, updates, data_lost,
                                                    end_note.get(), skips, first);
    // A stream that never started has nothing to end.
    if (outcome == RequestOutcome::refused && first) co_return;
    if (outcome == RequestOutcome::over || outcome == RequestOutcome::refused) break;
    if (outcome == RequestOutcome::data_lost || outcome == RequestOutcome::row_lost ||
        outcome == RequestOutcome::resized) {
      // The old request was cancelled when it ended, so the gateway never holds two of ours.
      if (outcome == RequestOutcome::data_lost) {
        log.warn("The gateway lost the market depth for {}; requesting it again", symbol);
      } else if (outcome == RequestOutcome::row_lost) {
        const auto now = SkipReport::Clock::now();
        if (auto line = lost_rows.skipped("unreadable", now); line && line->count == 1) {
          log.warn("A market depth row for {} could not be read; requesting depth again", symbol);
        } else if (line) {
          log.warn(
              "{} market depth rows for {} could not be read; requesting depth again at "
              "most every {} s",
              line->count, symbol, kRowLostPause.count());
        }
      }
      // The old rows are gone with the old request: the new request's rows build the book.
      // (A named record beside co_await: GCC 12 destroys temporaries there twice.)
      DepthUpdate reset = depth_reset();
      if (!co_await updates.send(std::move(reset))) break;
      if (outcome == RequestOutcome::row_lost) {
        const auto now = SkipReport::Clock::now();
        if (asked_after_lost_row && now < *asked_after_lost_row + kRowLostPause) {
          runtime::Deadline pause(client->executor(), *asked_after_lost_row + kRowLostPause - now);
          if (co_await runtime::first_ready(receiver_gone, pause) == 0) break;
        }
        asked_after_lost_row = SkipReport::Clock::now();
      }
      continue;
    }
    log.warn("Market depth for {} halted by the gateway; requesting it again in {} s", symbol,
             std::chrono::duration<double>(kHaltedPause).count());
    runtime::Deadline pause(client->executor(), kHaltedPause);
    if (co_await runtime::first_ready(receiver_gone, pause) == 0) break;
    // The halted rows are gone at the gateway: the new request's rows build the book anew.
    DepthUpdate reset = depth_reset();
    if (!co_await updates.send(std::move(reset))) break;
  }
  if (const auto line = skips.held_back()) log_skipped_rows(symbol, *line);
  if (const auto line = lost_rows.held_back()) {
    log.warn("{} market depth rows for {} could not be read", line->count, symbol);
  }
  log.warn("Market depth stream ended for {}", symbol);
}

runtime::QueueReceiver<DepthUpdate> start_depth_subscription(
    std::shared_ptr<Client> client, Instrument instrument,
    runtime::WatchReceiver<std::int32_t> rows,
    std::optional<runtime::WatchSender<std::int32_t>> fixed_rows,
    std::shared_ptr<StreamEndNote> end_note) {
  auto [sender, receiver] = runtime::make_bounded_queue<DepthUpdate>(kFeedQueueCapacity);
  log::ibkr().info("Subscribing to market depth for {} ({} rows, smart_depth={})", instrument.name,
                   rows.get(), instrument.smart_depth);
  auto executor = client->executor();
  runtime::spawn_detached(executor, run_depth_subscription(std::move(client), std::move(instrument),
                                                           std::move(rows), std::move(fixed_rows),
                                                           std::move(sender), std::move(end_note)));
  return std::move(receiver);
}

}  // namespace

asio::awaitable<runtime::QueueReceiver<DepthUpdate>> subscribe_depth(
    std::shared_ptr<Client> client, Instrument instrument,
    runtime::WatchReceiver<std::int32_t> rows, std::shared_ptr<StreamEndNote> end_note) {
  co_return start_depth_subscription(std::move(client), std::move(instrument), std::move(rows),
                                     std::nullopt, std::move(end_note));
}

asio::awaitable<runtime::QueueReceiver<DepthUpdate>> subscribe_depth(
    std::shared_ptr<Client> client, Instrument instrument, std::int32_t rows,
    std::shared_ptr<StreamEndNote> end_note) {
  auto fixed = runtime::make_watch(rows);
  co_return start_depth_subscription(std::move(client), std::move(instrument),
                                     std::move(fixed.receiver), std::move(fixed.sender),
                                     std::move(end_note));
}

}  // namespace quelmir::ibkr
