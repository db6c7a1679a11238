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

#include "events.hpp"
#include "feed.hpp"
#include "field_access.hpp"
#include "market_access.hpp"
#include "payloads.hpp"
#include "shutdown_signal.hpp"

namespace quelmir::app {

namespace {

DepthUpdatePayload snapshot(const Orderstack& book, std::uint64_t depth) {
  return DepthUpdatePayload{
      .bids = Orderstack::aggregate(book.bids, depth, /*descending=*/true),
      .asks = Orderstack::aggregate(book.asks, depth, /*descending=*/false),
      .spread = book.spread(),
      .best_bid = book.best_bid(),
      .best_ask = book.best_ask(),
      .update_count = book.update_count,
  };
}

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

// How the book stands for the guard; taken under the book's lock.
struct BookHealth {
  bool in_order = true;
  std::uint64_t anomalies = 0;
};

FeedHealthPayload health_payload(const ibkr::GatewayHealthView& view) {
  if (view.kind == ibkr::HealthKind::live) return FeedHealthPayload{"live"};
  return FeedHealthPayload{"stale", view.reason};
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
    FeedHealthPayload health_now = health_payload(gateway_health.get());
    co_await report_health(app, state, feed, std::move(health_now));
  }
}

BestPrices touch_of(const Orderstack& book) {
  return {book.best_bid(), book.best_ask()};
}

BookHealth health_of(const Orderstack& book) {
  return {book.in_price_order(BookSide::Bid) && book.in_price_order(BookSide::Ask),
          book.anomalies.total()};
}

SideFill fill_of(const std::vector<AggregatedLevel>& levels, const Orderstack::Rows& rows) {
  return {levels.size(), rows.size()};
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

}  // namespace

asio::awaitable<void> ibkr_background(
    std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, FeedNumber feed,
    runtime::QueueReceiver<DepthUpdate> depth_rx, runtime::WatchReceiver<bool> shutdown_rx,
    DepthRows rows, DepthRequest request_depth, std::shared_ptr<ibkr::StreamEndNote> end_note,
    FeedEndSignal ended, runtime::WatchReceiver<ibkr::GatewayHealthView> gateway_health,
    TouchPublisher book_touch) {
  runtime::PeriodicTimer snapshot_timer(co_await asio::this_coro::executor, kSnapshotPeriod);
  bool dirty = false;
  // The depth of the last snapshot, and how full the book was for it.
  std::uint64_t shown_depth = co_await load(state->depth);
  SideFill bid_fill;
  SideFill ask_fill;
  BookGuard guard;
  // The book's health changes only with the book, so it is taken with each snapshot and holds
  // until the next.
  BookHealth health;
  // The snapshot on screen. Its levels' flow figures move without the book (a trade, the recent
  // span sliding on), so they are weighed at every tick and a change of them alone is sent too.
  DepthUpdatePayload shown;
  LevelHistory history;
  // Where the book's last row stood on the connection.
  SocketOrder book_at;
  HeatmapColumns heatmap(std::chrono::steady_clock::now());
  for (;;) {
    // The order of the sources is their priority: a stop request and a change of the feed's
    // health are seen even while records keep coming, and a due tick waits until the queue
    // has nothing to offer.
    switch (co_await runtime::first_ready(shutdown_rx, gateway_health, depth_rx, snapshot_timer)) {
      case 0:
        switch (read_shutdown(shutdown_rx)) {
          case ShutdownReading::keep_going:
            break;
          case ShutdownReading::stop_requested:
            log::gui().info("IBKR background task shutting down");
            co_return;
          case ShutdownReading::sender_gone:
            co_return;
        }
        break;
      case 1:
        if (!gateway_health.has_changed()) break;
        {
          // A named value beside co_await: GCC 12 destroys temporaries there twice.
          FeedHealthPayload health_now = health_payload(gateway_health.get());
          co_await report_health(*app, *state, feed, std::move(health_now));
        }
        break;
      case 2: {
        auto next = depth_rx.try_receive();
        if (next.status == runtime::ReceiveStatus::closed) {
          if (auto refused = depth_refusal(*end_note)) {
            co_await report_depth_refused(*app, *state, feed, std::move(*refused));
            // Its share of the connection must not keep a dead link from being noticed.
            request_depth = nullptr;
            if (!co_await pass_on_health(*app, *state, feed, shutdown_rx, gateway_health)) {
              co_return;
            }
            end_note->record(ibkr::BrokerError{{}, "the connection to the gateway ended"});
            co_await report_stream_end(*app, *state, feed, *end_note, ended);
            co_return;
          }
          co_await report_stream_end(*app, *state, feed, *end_note, ended);
          co_return;
        }
        if (next.status == runtime::ReceiveStatus::item) {
          if (next.item->operation == DepthOperation::Reset) history.emptied();
          const SocketOrder arrival = next.item->arrival;
          if (arrival.depth_rows != 0) book_at = arrival;
          auto book = co_await state->book.lock();
          book->apply_update(std::move(*next.item));
          book_touch.publish(arrival.depth_rows, touch_of(*book));
          dirty = true;
        }
        break;
      }
      case 3: {
        snapshot_timer.take_tick();
        const std::uint64_t depth = co_await load(state->depth);
        const auto now = std::chrono::steady_clock::now();
        // A new depth shows at once, also on a book that is not changing.
        const bool book_changed = dirty || depth != shown_depth;
        if (book_changed) {
          auto book = co_await state->book.lock();
          shown = snapshot(*book, depth);
          history.record(*book, now);
          health = health_of(*book);
          bid_fill = fill_of(shown.bids, book->bids);
          ask_fill = fill_of(shown.asks, book->asks);
        }
        // The heatmap's first column starts with the first tick it is shown at.
        const bool heatmap_shown = co_await load(state->heatmap_shown);
        if (!heatmap_shown) {
          heatmap = HeatmapColumns(now);
        } else {
          // The snapshot on screen is the book as it stands whenever the book did not change.
          if (book_changed || heatmap.wants_book()) heatmap.observe_book(shown.bids, shown.asks);
          const std::optional<FeedHealthPayload> feed_health = co_await load(state->health);
          heatmap.observe_live(feed_health && feed_health->state == "live");
        }
        std::vector<LevelFlow> bid_flow;
        std::vector<LevelFlow> ask_flow;
        std::optional<HeatmapColumnPayload> column;
        // The trades weighed against the book are those that came before its next row, all
        // of them: some may still be on their way through the trade task.
        co_await book_touch.trades_before(book_at);
        const std::uint64_t book_row =
            book_at.depth_rows == 0 ? TradedVolume::kEveryPrint : book_at.depth_rows;
        {
          auto traded = co_await state->traded.lock();
          traded->expire(now);
          bid_flow = history.flows(shown.bids, BookSide::Bid, *traded, now, book_row);
          ask_flow = history.flows(shown.asks, BookSide::Ask, *traded, now, book_row);
          if (heatmap_shown) column = heatmap.take(now, *traded, shown.best_bid, shown.best_ask);
        }
        // Before the snapshot, so that the page gets both in one delivery.
        if (column) app->emit(kHeatmapColumnEvent, feed, to_json(*column));
        if (book_changed || bid_flow != shown.bid_flow || ask_flow != shown.ask_flow) {
          shown.bid_flow = std::move(bid_flow);
          shown.ask_flow = std::move(ask_flow);
          app->emit(kDepthUpdateEvent, feed, to_json(shown));
          dirty = false;
          shown_depth = depth;
        }
        const auto more_rows = rows.plan.observe(depth, bid_fill, ask_fill, now);
        const auto advice = guard.observe(health.in_order, health.anomalies, now);
        if (advice.anomalies_to_report == 0 && !advice.rerequest && !more_rows) break;
        std::string symbol;
        {
          auto book = co_await state->book.lock();
          symbol = book->symbol;
          if (more_rows) book->set_requested_rows(more_rows->rows);
        }
        if (more_rows) {
          log_more_rows(symbol, *more_rows);
          co_await store(state->ibkr_rows, more_rows->rows);
          rows.sender.send(more_rows->rows);
        }
        if (advice.anomalies_to_report > 0) {
          log::gui().warn("Depth book for {}: {} update(s) named rows outside the book", symbol,
                          advice.anomalies_to_report);
        }
        if (advice.rerequest) {
          log_rerequest(symbol, *advice.rerequest);
          depth_rx = co_await request_depth(rows.sender.subscribe());
          {
            auto book = co_await state->book.lock();
            book->clear_rows();
            health = health_of(*book);
            // The rows of the stream let go of are not coming: the book stands empty after
            // the last row applied.
            book_touch.publish(0, touch_of(*book));
          }
          history.emptied();
          dirty = true;
        }
        break;
      }
    }
  }
}

}  // namespace quelmir::app
