#include "feed.hpp"

#include <fmt/format.h>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <cstdint>
#include <optional>
#include <quelmir/ibkr/company_info.hpp>
#include <quelmir/ibkr/connect.hpp>
#include <quelmir/ibkr/depth_feed.hpp>
#include <quelmir/ibkr/trade_feed.hpp>
#include <quelmir/runtime/task.hpp>
#include <quelmir/runtime/watch.hpp>
#include <utility>

#include "depth_forwarding.hpp"
#include "events.hpp"
#include "field_access.hpp"
#include "payloads.hpp"
#include "trade_forwarding.hpp"

namespace quelmir::app {

namespace {

// The runtime the caller runs on. A caller spawned as a task runs on a strand of it; the
// feed's tasks must not be tied to that strand (each gets its own).
asio::awaitable<asio::any_io_executor> runtime_executor() {
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    co_return strand->get_inner_executor();
  }
  co_return executor;
}

// Takes a forwarding task's handle out of its field, cancels the task and waits until it has
// ended, however it ends. The field stays locked during the wait, so nobody can store a new
// handle before the old task is gone.
asio::awaitable<void> stop_task(
    runtime::AsyncMutex<std::optional<runtime::TaskHandle<void>>>& slot) {
  auto guard = co_await slot.lock();
  std::optional<runtime::TaskHandle<void>> task = std::exchange(*guard, std::nullopt);
  if (!task) co_return;
  task->cancel();
  co_await task->join();
}

}  // namespace

asio::awaitable<Result<void>> connect_inner(std::shared_ptr<AppHandle> app,
                                            std::shared_ptr<AppState> state, std::string symbol) {
  auto feed_start = co_await state->connect_lock.lock();

  co_await disconnect_inner(state);
  const std::int32_t rows = co_await load(state->ibkr_rows);
  // The old depth task has ended, so nothing else touches the book while it is replaced.
  Orderstack book(symbol, rows);
  co_await store(state->book, std::move(book));
  std::optional<std::string> current = symbol;
  co_await store(state->symbol, std::move(current));
  co_await store(state->company_info, std::nullopt);

  const asio::any_io_executor executor = co_await runtime_executor();
  auto connected = co_await ibkr::connect(executor, state->args);
  if (!connected)
    co_return Error{fmt::format("IBKR connect failed: {}", connected.error().message)};
  std::shared_ptr<ibkr::Client> client = std::move(*connected);

  if (auto info = co_await ibkr::fetch_company_info(client, symbol)) {
    CompanyInfoPayload company{std::move(info->long_name), std::move(info->industry),
                               std::move(info->category)};
    std::optional<CompanyInfoPayload> stored = company;
    co_await store(state->company_info, std::move(stored));
    app->emit(kCompanyInfoEvent, to_json(company));
  }

  auto depth_rx = co_await ibkr::subscribe_depth(client, symbol, rows);
  auto trade_rx = co_await ibkr::subscribe_trades(client, symbol);

  co_await store(state->connected, true);
  app->emit(kConnectionStatusEvent, to_json(ConnectionStatusPayload{true, symbol, rows}));
  app->set_title(kMainWindow, fmt::format("{} {}", symbol, kIdleTitle));

  auto shutdown = runtime::make_watch(false);
  std::optional<runtime::WatchSender<bool>> shutdown_tx = std::move(shutdown.sender);
  co_await store(state->shutdown_tx, std::move(shutdown_tx));

  DepthRequest request_depth = [client, symbol, rows] {
    return ibkr::subscribe_depth(client, symbol, rows);
  };
  std::optional<runtime::TaskHandle<void>> depth_task =
      runtime::spawn(executor, ibkr_background(app, state, std::move(depth_rx), shutdown.receiver,
                                               std::move(request_depth)));
  co_await store(state->depth_task, std::move(depth_task));
  std::optional<runtime::TaskHandle<void>> trades_task =
      runtime::spawn(executor, ibkr_trades_background(app, std::move(trade_rx), shutdown.receiver));
  co_await store(state->trades_task, std::move(trades_task));

  co_return Result<void>{};  // the client handle and connect_lock go here
}

asio::awaitable<void> disconnect_inner(std::shared_ptr<AppState> state) {
  if (auto shutdown_tx = co_await take(state->shutdown_tx)) shutdown_tx->send(true);
  co_await stop_task(state->depth_task);
  co_await stop_task(state->trades_task);
  co_await store(state->connected, false);
}

}  // namespace quelmir::app
