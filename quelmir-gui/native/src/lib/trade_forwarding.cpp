#include "trade_forwarding.hpp"

#include <quelmir/runtime/select.hpp>
#include <utility>

#include "aggressor_rule.hpp"
#include "events.hpp"
#include "field_access.hpp"
#include "payloads.hpp"
#include "shutdown_signal.hpp"
#include "traded_volume.hpp"

namespace quelmir::app {

namespace {

// The book's best prices as the depth rows that arrived before `trade` on the socket left them,
// and whether the page currently shows the feed as live.
asio::awaitable<Touch> touch_of(AppState& state, TouchReader& book_touch, SocketOrder trade) {
  Touch touch;
  if (const std::optional<BestPrices> best = co_await book_touch.before(trade)) {
    touch.bid = best->bid;
    touch.ask = best->ask;
  }
  const std::optional<FeedHealthPayload> health = co_await load(state.health);
  touch.live = health && health->state == "live";
  co_return touch;
}

}  // namespace

asio::awaitable<void> ibkr_trades_background(std::shared_ptr<AppHandle> app,
                                             std::shared_ptr<AppState> state, FeedNumber feed,
                                             runtime::QueueReceiver<TradeUpdate> trade_rx,
                                             runtime::WatchReceiver<bool> shutdown_rx,
                                             TouchReader book_touch) {
  {
    auto traded = co_await state->traded.lock();
    traded->new_connection();
  }
  for (;;) {
    // The shutdown signal comes first, so a stop request is seen even while trades pour in.
    if (co_await runtime::first_ready(shutdown_rx, trade_rx) == 0) {
      if (read_shutdown(shutdown_rx) != ShutdownReading::keep_going) co_return;
      continue;
    }
    auto next = trade_rx.try_receive();
    if (next.status == runtime::ReceiveStatus::closed) co_return;
    if (next.status != runtime::ReceiveStatus::item) continue;
    TradeUpdate& trade = *next.item;
    const Touch touch = co_await touch_of(*state, book_touch, trade.arrival);
    Aggression aggression;
    std::int64_t delta = 0;
    {
      auto flow = co_await state->tape_flow.lock();
      aggression = flow->take(trade.price, trade.size, trade.off_tape, touch);
      delta = flow->delta;
    }
    {
      auto traded = co_await state->traded.lock();
      // A print outside the regular tape took nothing from the book at its price.
      if (!trade.off_tape) {
        traded->add(trade.price, trade.size, aggression.side, TradedVolume::Clock::now(),
                    trade.arrival.depth_rows);
      }
    }
    book_touch.taken(trade.arrival);
    app->emit(kTradeUpdateEvent, feed,
              to_json(TradePayload{std::move(trade), aggression, delta, touch}));
  }
}

}  // namespace quelmir::app
