#include "trade_forwarding.hpp"

#include <quelmir/runtime/select.hpp>

#include "events.hpp"
#include "payloads.hpp"
#include "shutdown_signal.hpp"

namespace quelmir::app {

asio::awaitable<void> ibkr_trades_background(std::shared_ptr<AppHandle> app,
                                             runtime::QueueReceiver<TradeUpdate> trade_rx,
                                             runtime::WatchReceiver<bool> shutdown_rx) {
  for (;;) {
    // The shutdown signal comes first, so a stop request is seen even while trades pour in.
    if (co_await runtime::first_ready(shutdown_rx, trade_rx) == 0) {
      if (read_shutdown(shutdown_rx) != ShutdownReading::keep_going) co_return;
      continue;
    }
    auto next = trade_rx.try_receive();
    if (next.status == runtime::ReceiveStatus::closed) co_return;
    if (next.status == runtime::ReceiveStatus::item)
      app->emit(kTradeUpdateEvent, to_json(*next.item));
  }
}

}  // namespace quelmir::app
