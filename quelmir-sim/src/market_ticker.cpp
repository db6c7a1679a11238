#include "market_ticker.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

namespace quelmir::sim {

namespace {

asio::awaitable<void> tick(MarketHub& hub, std::shared_ptr<asio::steady_timer> timer) {
  for (;;) {
    hub.advance(MarketHub::Clock::now());
    timer->expires_at(hub.next_due().value_or(MarketHub::Clock::time_point::max()));
    co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

}  // namespace

void start_market_ticker(asio::any_io_executor executor, MarketHub& hub) {
  auto timer = std::make_shared<asio::steady_timer>(executor);
  // A new market is due at once: the wait so far is for a later one, or for none.
  hub.on_open([weak = std::weak_ptr(timer)] {
    if (auto t = weak.lock()) t->cancel();
  });
  asio::co_spawn(executor, tick(hub, std::move(timer)), asio::detached);
}

}  // namespace quelmir::sim
