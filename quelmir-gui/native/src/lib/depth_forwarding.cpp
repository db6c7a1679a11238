#include "depth_forwarding.hpp"

#include <asio/this_coro.hpp>
#include <cstdint>
#include <optional>
#include <quelmir/book/book_guard.hpp>
#include <quelmir/log/logging.hpp>
#include <quelmir/runtime/periodic_timer.hpp>
#include <quelmir/runtime/select.hpp>
#include <string>
#include <utility>
#include <vector>

#include "depth_tick.hpp"
#include "events.hpp"
#include "feed.hpp"
#include "field_access.hpp"
#include "market_access.hpp"
#include "payloads.hpp"
#include "shutdown_signal.hpp"

namespace quelmir::app {

namespace {

// The stream is over: the feed is no longer connected, and the page and the keeper must hear
// of it.
asio::awaitable<void> report_stream_end(AppHandle& app, AppState& state, FeedNumber feed,
                                        const ibkr::StreamEndNote& end_note, FeedEndSignal& ended) {
  log::gui().info("IBKR depth stream ended");
  co_await store(state.connected, false);
  std::optional<std::string> symbol = co_await load(state.symbol);
  const std::int32_t ibkr_rows = co_await load(state.ibkr_rows);
  app.emit(kConnectionStatusEvent, feed,
           to_json(ConnectionStatusPayload{false, std::move(symbol), ibkr_rows}));
  // Last, so that the page hears of the end before the keeper's plan to come back.
  const auto why = end_note.why();
  ended.send(why ? FeedEnd{why->code, why->display()} : FeedEnd{{}, "the depth stream ended"});
}

// The shutdown signal changed: whether the task is to end now.
bool told_to_stop(runtime::WatchReceiver<bool>& shutdown_rx) {
  switch (read_shutdown(shutdown_rx)) {
    case ShutdownReading::keep_going:
      return false;
    case ShutdownReading::stop_requested:
      log::gui().info("IBKR background task shutting down");
      return true;
    case ShutdownReading::sender_gone:
      return true;
  }
  return true;
}

FeedHealthPayload health_payload(const ibkr::GatewayHealthView& view) {
  if (view.kind == ibkr::HealthKind::live) return FeedHealthPayload{"live"};
  return FeedHealthPayload{"stale", view.reason};
}

asio::awaitable<void> forward_health(AppHandle& app, AppState& state, FeedNumber feed,
                                     runtime::WatchReceiver<ibkr::GatewayHealthView>& health) {
  if (!health.has_changed()) co_return;
  // A named value beside co_await: GCC 12 destroys temporaries there twice.
  FeedHealthPayload health_now = health_payload(health.get());
  co_await report_health(app, state, feed, std::move(health_now));
}

// A book the broker refused is not a feed that ended: the quote line and the tape go on, and
// no reconnect can bring the book. The depth task stays for the feed's health alone, until the
// feed stops (false) or the connection is gone (true): its health closes once nothing holds it,
// which the quote and trade streams stop doing when the link ends.
asio::awaitable<bool> pass_on_health(
    AppHandle& app, AppState& state, FeedNumber feed, runtime::WatchReceiver<bool>& shutdown_rx,
    runtime::WatchReceiver<ibkr::GatewayHealthView>& gateway_health) {
  for (;;) {
    if (co_await runtime::first_ready(shutdown_rx, gateway_health) == 0) {
      if (read_shutdown(shutdown_rx) != ShutdownReading::keep_going) co_return false;
      continue;
    }
    if (!gateway_health.has_changed()) co_return true;
    // A named value beside co_await: GCC 12 destroys temporaries there twice.
    FeedHealthPayload health_now = health_payload(gateway_health.get());
    co_await report_health(app, state, feed, std::move(health_now));
  }
}

// The depth stream is over: a refused book waits with the rest of the feed, any other end is the
// feed's.
asio::awaitable<void> depth_stream_over(
    AppHandle& app, AppState& state, FeedNumber feed, ibkr::StreamEndNote& end_note,
    FeedEndSignal& ended, DepthRequest& request_depth, runtime::WatchReceiver<bool>& shutdown_rx,
    runtime::WatchReceiver<ibkr::GatewayHealthView>& gateway_health) {
  if (auto refused = depth_refusal(end_note)) {
    co_await report_depth_refused(app, state, feed, std::move(*refused));
    // Its share of the connection must not keep a dead link from being noticed.
    request_depth = nullptr;
    if (!co_await pass_on_health(app, state, feed, shutdown_rx, gateway_health)) co_return;
    end_note.record(ibkr::BrokerError{{}, "the connection to the gateway ended"});
  }
  co_await report_stream_end(app, state, feed, end_note, ended);
}

BestPrices touch_of(const Orderstack& book) {
  return {book.best_bid(), book.best_ask()};
}

// Every row that was ready, under one hold of the book's lock; the touch after each row goes to
// the trade task.
asio::awaitable<void> apply_rows(AppState& state, std::vector<DepthUpdate>& rows, DepthTick& tick,
                                 TouchPublisher& book_touch) {
  if (rows.empty()) co_return;
  tick.applied(rows);
  std::vector<TouchPublisher::RowTouch> touches;
  touches.reserve(rows.size());
  {
    auto book = co_await state.book.lock();
    for (auto& row : rows) {
      const std::uint64_t number = row.arrival.depth_rows;
      book->apply_update(std::move(row));
      touches.push_back({number, touch_of(*book)});
    }
  }
  book_touch.publish(touches);
}

asio::awaitable<TickSettings> tick_settings(AppState& state) {
  TickSettings settings;
  settings.depth = co_await load(state.depth);
  settings.heatmap_shown = co_await load(state.heatmap_shown);
  const std::optional<FeedHealthPayload> health = co_await load(state.health);
  settings.live = health && health->state == "live";
  co_return settings;
}

// One snapshot tick's decisions, each step under the one lock it needs.
asio::awaitable<TickActions> decide_tick(AppState& state, DepthTick& tick,
                                         TouchPublisher& book_touch) {
  const TickSettings settings = co_await tick_settings(state);
  const auto now = std::chrono::steady_clock::now();
  if (tick.wants_book(settings)) {
    auto book = co_await state.book.lock();
    tick.look_at(*book, settings, now);
  }
  // The trades weighed against the book are those that came before its next row, all of them:
  // some may still be on their way through the trade task.
  // A named value beside co_await: GCC 12 destroys temporaries there twice.
  const SocketOrder book_at = tick.book_at();
  co_await book_touch.trades_before(book_at);
  auto traded = co_await state.traded.lock();
  co_return tick.finish(*traded, settings, now);
}

void emit_tick(AppHandle& app, FeedNumber feed, const TickActions& actions) {
  // The column before the snapshot, so that the page gets both in one delivery.
  if (actions.column) app.emit(kHeatmapColumnEvent, feed, to_json(*actions.column));
  if (actions.snapshot) app.emit(kDepthUpdateEvent, feed, to_json(*actions.snapshot));
}

void log_more_rows(const std::string& symbol, const DepthRowsPlan::Request& request) {
  log::gui().info("Requesting depth for {} again with {} rows: {} of {} levels filled", symbol,
                  request.rows, request.levels_filled, request.depth);
}

void log_rerequest(const std::string& symbol, const BookGuard::Rerequest& rerequest) {
  if (rerequest.cause == BookGuard::Cause::out_of_order) {
    log::gui().warn("Depth book for {} out of order for {:.1f} s; requesting depth again", symbol,
                    std::chrono::duration<double>(rerequest.out_of_order_for).count());
  } else {
    log::gui().warn(
        "Depth book for {}: {} updates named rows outside the book within seconds; requesting "
        "depth again",
        symbol, rerequest.anomalies);
  }
}

// What a tick asked for besides its events: more rows, a report of rows outside the book, or the
// depth asked for again on an emptied book (whose new stream takes the place of `depth_rx`).
asio::awaitable<void> follow_requests(AppState& state, const TickActions& actions,
                                      runtime::WatchSender<std::int32_t>& rows,
                                      const DepthRequest& request_depth,
                                      runtime::QueueReceiver<DepthUpdate>& depth_rx,
                                      DepthTick& tick, TouchPublisher& book_touch) {
  if (actions.anomalies_to_report == 0 && !actions.rerequest && !actions.more_rows) co_return;
  std::string symbol;
  {
    auto book = co_await state.book.lock();
    symbol = book->symbol;
    if (actions.more_rows) book->set_requested_rows(actions.more_rows->rows);
  }
  if (actions.more_rows) {
    log_more_rows(symbol, *actions.more_rows);
    co_await store(state.ibkr_rows, actions.more_rows->rows);
    rows.send(actions.more_rows->rows);
  }
  if (actions.anomalies_to_report > 0) {
    log::gui().warn("Depth book for {}: {} update(s) named rows outside the book", symbol,
                    actions.anomalies_to_report);
  }
  if (!actions.rerequest) co_return;
  log_rerequest(symbol, *actions.rerequest);
  depth_rx = co_await request_depth(rows.subscribe());
  auto book = co_await state.book.lock();
  book->clear_rows();
  tick.restarted(*book);
  // The rows of the stream let go of are not coming: the book stands empty after the last row
  // applied.
  book_touch.publish(0, touch_of(*book));
}

}  // namespace

asio::awaitable<void> ibkr_background(
    std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, FeedNumber feed,
    runtime::QueueReceiver<DepthUpdate> depth_rx, runtime::WatchReceiver<bool> shutdown_rx,
    DepthRows rows, DepthRequest request_depth, std::shared_ptr<ibkr::StreamEndNote> end_note,
    FeedEndSignal ended, runtime::WatchReceiver<ibkr::GatewayHealthView> gateway_health,
    TouchPublisher book_touch) {
  runtime::PeriodicTimer snapshot_timer(co_await asio::this_coro::executor, kSnapshotPeriod);
  const std::uint64_t start_depth = co_await load(state->depth);
  DepthTick tick(start_depth, std::move(rows.plan), std::chrono::steady_clock::now());
  std::vector<DepthUpdate> ready;
  for (;;) {
    // The order of the sources is their priority: a stop request and a change of the feed's
    // health are seen even while records keep coming, and a due tick waits until the queue
    // has nothing to offer.
    switch (co_await runtime::first_ready(shutdown_rx, gateway_health, depth_rx, snapshot_timer)) {
      case 0:
        if (told_to_stop(shutdown_rx)) co_return;
        break;
      case 1:
        co_await forward_health(*app, *state, feed, gateway_health);
        break;
      case 2:
        ready.clear();
        if (depth_rx.try_receive_all(ready) == runtime::ReceiveStatus::closed) {
          co_await depth_stream_over(*app, *state, feed, *end_note, ended, request_depth,
                                     shutdown_rx, gateway_health);
          co_return;
        }
        co_await apply_rows(*state, ready, tick, book_touch);
        break;
      case 3: {
        snapshot_timer.take_tick();
        const TickActions actions = co_await decide_tick(*state, tick, book_touch);
        emit_tick(*app, feed, actions);
        co_await follow_requests(*state, actions, rows.sender, request_depth, depth_rx, tick,
                                 book_touch);
        break;
      }
    }
  }
}

}  // namespace quelmir::app
