#include "trade_forwarding.hpp"

#include <quelmir/runtime/select.hpp>
#include <utility>
#include <vector>

#include "aggressor_rule.hpp"
#include "events.hpp"
#include "field_access.hpp"
#include "market_access.hpp"
#include "payloads.hpp"
#include "shutdown_signal.hpp"
#include "traded_volume.hpp"

namespace quelmir::app {

namespace {

// Whether the page currently shows the feed as live.
asio::awaitable<bool> shown_live(AppState& state) {
  const std::optional<FeedHealthPayload> health = co_await load(state.health);
  co_return health && health->state == "live";
}

// Trades whose touch is known, counted in the tape's flow and in what traded, and sent in order,
// with one hold of each lock for all of them.
asio::awaitable<void> count_and_send(AppHandle& app, AppState& state, FeedNumber feed,
                                     std::vector<TradeUpdate>& trades, std::vector<Touch>& touches,
                                     TouchReader& book_touch) {
  if (trades.empty()) co_return;
  const bool live = co_await shown_live(state);
  std::vector<TradePayload> payloads;
  payloads.reserve(trades.size());
  {
    auto flow = co_await state.tape_flow.lock();
    for (std::size_t i = 0; i < trades.size(); ++i) {
      touches[i].live = live;
      const Aggression aggression =
          flow->take(trades[i].price, trades[i].size, trades[i].off_tape, touches[i]);
      payloads.push_back(TradePayload{std::move(trades[i]), aggression, flow->delta, touches[i]});
    }
  }
  trades.clear();
  touches.clear();
  {
    auto traded = co_await state.traded.lock();
    const auto now = TradedVolume::Clock::now();
    for (const auto& payload : payloads) {
      const TradeUpdate& trade = payload.trade;
      // A print outside the regular tape took nothing from the book at its price.
      if (trade.off_tape) continue;
      traded->add(trade.price, trade.size, payload.aggression.side, now, trade.arrival.depth_rows);
    }
  }
  book_touch.taken(payloads.back().trade.arrival);
  for (const auto& payload : payloads) app.emit(kTradeUpdateEvent, feed, to_json(payload));
}

// The trades that were ready together, each decided against the book's touch as the depth rows
// that arrived before it on the socket left it. Those whose rows are applied go on together;
// before waiting for the rows of the next, the ones before it are counted, since the depth task
// may itself be waiting for them before it takes those rows.
asio::awaitable<void> forward_trades(AppHandle& app, AppState& state, FeedNumber feed,
                                     std::vector<TradeUpdate>& ready, TouchReader& book_touch) {
  std::vector<TradeUpdate> known;
  std::vector<Touch> touches;
  for (auto& trade : ready) {
    if (!book_touch.has_rows_before(trade.arrival)) {
      co_await count_and_send(app, state, feed, known, touches, book_touch);
    }
    Touch touch;
    if (const std::optional<BestPrices> best = co_await book_touch.before(trade.arrival)) {
      touch.bid = best->bid;
      touch.ask = best->ask;
    }
    touches.push_back(touch);
    known.push_back(std::move(trade));
  }
  co_await count_and_send(app, state, feed, known, touches, book_touch);
}

}  // namespace

asio::awaitable<void> ibkr_trades_background(
    std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state, FeedNumber feed,
    runtime::QueueReceiver<TradeUpdate> trade_rx, runtime::WatchReceiver<bool> shutdown_rx,
    TouchReader book_touch, std::shared_ptr<ibkr::StreamEndNote> end_note,
    std::optional<runtime::WatchReceiver<std::optional<std::string>>> limit_refusal) {
  {
    auto traded = co_await state->traded.lock();
    traded->new_connection();
  }
  // Stands in for the limit's word when there is none to hear, or once its sender is gone.
  auto unlimited = runtime::make_watch<std::optional<std::string>>(std::nullopt);
  runtime::WatchReceiver<std::optional<std::string>> limit =
      limit_refusal ? *limit_refusal : unlimited.receiver;
  std::vector<TradeUpdate> trades;
  for (;;) {
    // The shutdown signal comes first, so a stop request is seen even while trades pour in.
    const auto source = co_await runtime::first_ready(shutdown_rx, limit, trade_rx);
    if (source == 0) {
      if (read_shutdown(shutdown_rx) != ShutdownReading::keep_going) co_return;
      continue;
    }
    if (source == 1) {
      if (!limit.has_changed()) {
        limit = unlimited.receiver;
      } else if (auto words = limit.get()) {
        co_await report_tape_refused(*app, *state, feed, std::move(*words));
      } else {
        co_await report_tape_back(*app, *state, feed);
      }
      continue;
    }
    trades.clear();
    const auto status = trade_rx.try_receive_all(trades);
    if (status == runtime::ReceiveStatus::closed) {
      if (auto refused = end_note ? tape_refusal(*end_note) : std::nullopt) {
        co_await report_tape_refused(*app, *state, feed, std::move(*refused));
      }
      co_return;
    }
    if (status == runtime::ReceiveStatus::item) {
      co_await forward_trades(*app, *state, feed, trades, book_touch);
    }
  }
}

}  // namespace quelmir::app
