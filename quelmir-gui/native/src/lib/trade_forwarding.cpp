#include "trade_forwarding.hpp"

#include <limits>
#include <quelmir/runtime/select.hpp>
#include <utility>

#include "aggressor_rule.hpp"
#include "events.hpp"
#include "field_access.hpp"
#include "payloads.hpp"
#include "shutdown_signal.hpp"

namespace quelmir::app {

namespace {

// The book's best prices as the depth task has applied it so far, and whether the page
// currently shows the feed as live.
asio::awaitable<Touch> touch_of(AppState& state) {
  Touch touch;
  {
    auto book = co_await state.book.lock();
    touch.bid = book->best_bid();
    touch.ask = book->best_ask();
  }
  const std::optional<FeedHealthPayload> health = co_await load(state.health);
  touch.live = health && health->state == "live";
  co_return touch;
}

// A gateway may print absurd sizes; the running delta stops at the ends of its range.
std::int64_t moved_delta(std::int64_t delta, TradeSide side, std::int64_t size) {
  using Limits = std::numeric_limits<std::int64_t>;
  std::int64_t moved = 0;
  if (side == TradeSide::buy) {
    if (!__builtin_add_overflow(delta, size, &moved)) return moved;
    return size > 0 ? Limits::max() : Limits::min();
  }
  if (!__builtin_sub_overflow(delta, size, &moved)) return moved;
  return size > 0 ? Limits::min() : Limits::max();
}

}  // namespace

asio::awaitable<void> ibkr_trades_background(std::shared_ptr<AppHandle> app,
                                             std::shared_ptr<AppState> state,
                                             runtime::QueueReceiver<TradeUpdate> trade_rx,
                                             runtime::WatchReceiver<bool> shutdown_rx) {
  AggressorRule rule;
  std::int64_t delta = 0;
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
    const Touch touch = co_await touch_of(*state);
    const Aggression aggression = rule.classify(trade.price, trade.off_tape, touch);
    if (aggression.side) delta = moved_delta(delta, *aggression.side, trade.size);
    app->emit(kTradeUpdateEvent, to_json(TradePayload{std::move(trade), aggression, delta}));
  }
}

}  // namespace quelmir::app
