#include "feed.hpp"

#include <fmt/format.h>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <quelmir/ibkr/connect.hpp>
#include <quelmir/ibkr/depth_feed.hpp>
#include <quelmir/ibkr/gateway_ports.hpp>
#include <quelmir/ibkr/instrument_lookup.hpp>
#include <quelmir/ibkr/quote_feed.hpp>
#include <quelmir/ibkr/trade_feed.hpp>
#include <quelmir/log/logging.hpp>
#include <quelmir/log/outside_text.hpp>
#include <quelmir/runtime/task.hpp>
#include <quelmir/runtime/watch.hpp>
#include <utility>

#include "company_line.hpp"
#include "depth_forwarding.hpp"
#include "depth_rows.hpp"
#include "events.hpp"
#include "feed_keeper.hpp"
#include "field_access.hpp"
#include "market_access.hpp"
#include "payloads.hpp"
#include "quote_forwarding.hpp"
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

std::string feed_title(std::string_view symbol, bool simulated) {
  return simulated ? fmt::format("{} (simulated) {}", symbol, kIdleTitle)
                   : fmt::format("{} {}", symbol, kIdleTitle);
}

asio::awaitable<void> report_health(AppHandle& app, AppState& state, FeedNumber feed,
                                    FeedHealthPayload health) {
  const Json json = to_json(health);
  std::optional<FeedHealthPayload> stored = std::move(health);
  co_await store(state.health, std::move(stored));
  app.emit(kFeedHealthEvent, feed, json);
}

asio::awaitable<FeedNumber> next_feed(AppState& state) {
  auto latest = co_await state.feed.lock();
  co_return ++*latest;
}

asio::awaitable<Result<void>> start_feed(std::shared_ptr<AppHandle> app,
                                         std::shared_ptr<AppState> state, FeedNumber feed,
                                         std::string symbol, FeedEndSignal ended,
                                         bool show_empty_book) {
  const std::uint64_t depth = co_await load(state->depth);
  const std::int32_t rows = initial_depth_rows(co_await load(state->ibkr_rows), depth);
  co_await store(state->ibkr_rows, rows);
  // The old depth task has ended, so nothing else touches the book while it is replaced.
  // Named values only beside co_await: GCC 12 destroys aggregate temporaries there twice.
  Orderstack book(symbol, rows);
  co_await store(state->book, std::move(book));
  // A book from before this connection must not stay on screen as if it were live.
  if (show_empty_book) app->emit(kDepthUpdateEvent, feed, to_json(DepthUpdatePayload{}));

  const asio::any_io_executor executor = co_await runtime_executor();
  const ibkr::GatewayTarget target{state->args.host, state->args.port, state->args.client_id};
  auto connected = co_await ibkr::connect(executor, target);
  if (!connected)
    co_return Error{fmt::format("IBKR connect failed: {}", connected.error().message),
                    connected.error().code};
  std::shared_ptr<ibkr::Client> client = std::move(*connected);

  // Looked up on every start: a reconnect after the front month's last day follows the next.
  const auto today = ibkr::utc_today();
  auto resolved = co_await ibkr::resolve_instrument(client, symbol, today);
  if (!resolved) co_return resolved.error();
  ibkr::Instrument instrument = std::move(resolved->instrument);
  if (resolved->company) {
    CompanyInfoPayload company = company_payload(std::move(*resolved->company), instrument);
    std::optional<CompanyInfoPayload> stored = company;
    co_await store(state->company_info, std::move(stored));
    app->emit(kCompanyInfoEvent, feed, to_json(company));
  }
  std::optional<std::string> instrument_name = instrument.name;
  co_await store(state->instrument, std::move(instrument_name));

  auto end_note = std::make_shared<ibkr::StreamEndNote>();
  auto rows_wanted = runtime::make_watch(rows);
  auto depth_rx =
      co_await ibkr::subscribe_depth(client, instrument, rows_wanted.receiver, end_note);
  auto tape_end_note = std::make_shared<ibkr::StreamEndNote>();
  auto tape_limit = runtime::make_watch<std::optional<std::string>>(std::nullopt);
  std::optional<runtime::WatchSender<std::optional<std::string>>> tape_limit_tx =
      std::move(tape_limit.sender);
  auto trade_rx = co_await ibkr::subscribe_trades(client, instrument, state->tick_pacer,
                                                  tape_end_note, std::move(tape_limit_tx));
  auto quote_rx = co_await ibkr::subscribe_quotes(client, instrument);

  co_await store(state->connected, true);
  // A reconnect may have found another gateway than the one before. The title first: whoever
  // hears the status finds the window named already.
  app->set_title(kMainWindow, feed_title(instrument.name, client->simulated()));
  app->emit(kConnectionStatusEvent, feed,
            to_json(ConnectionStatusPayload{
                true, symbol, rows, ibkr::gateway_label(client->address(), client->simulated()),
                instrument.name}));
  FeedHealthPayload live{"live"};
  co_await report_health(*app, *state, feed, std::move(live));
  // Asked again, neither the book nor the tape is refused until the broker says so again.
  co_await report_streams_asked(*app, *state, feed);

  auto shutdown = runtime::make_watch(false);
  std::optional<runtime::WatchSender<bool>> shutdown_tx = std::move(shutdown.sender);
  co_await store(state->shutdown_tx, std::move(shutdown_tx));

  DepthRequest request_depth = [client, instrument,
                                end_note](runtime::WatchReceiver<std::int32_t> rows) {
    return ibkr::subscribe_depth(client, instrument, std::move(rows), end_note);
  };
  DepthRows depth_rows{std::move(rows_wanted.sender),
                       DepthRowsPlan(rows, depth, std::chrono::steady_clock::now())};
  SharedTouch book_touch = make_shared_touch();
  std::optional<runtime::TaskHandle<void>> depth_task = runtime::spawn(
      executor,
      ibkr_background(app, state, feed, std::move(depth_rx), shutdown.receiver,
                      std::move(depth_rows), std::move(request_depth), std::move(end_note),
                      std::move(ended), client->health(), std::move(book_touch.publisher)));
  co_await store(state->depth_task, std::move(depth_task));
  std::optional<runtime::TaskHandle<void>> trades_task = runtime::spawn(
      executor, ibkr_trades_background(app, state, feed, std::move(trade_rx), shutdown.receiver,
                                       std::move(book_touch.reader), std::move(tape_end_note),
                                       tape_limit.receiver));
  co_await store(state->trades_task, std::move(trades_task));
  std::optional<runtime::TaskHandle<void>> quote_task = runtime::spawn(
      executor, ibkr_quote_background(app, state, feed, std::move(quote_rx), shutdown.receiver,
                                      client->market_venues(), instrument.volume_unit));
  co_await store(state->quote_task, std::move(quote_task));

  co_return Result<void>{};  // the client handle goes here
}

asio::awaitable<Result<void>> connect_inner(std::shared_ptr<AppHandle> app,
                                            std::shared_ptr<AppState> state, std::string symbol,
                                            FailedStart on_failure) {
  auto feed_start = co_await state->connect_lock.lock();

  co_await disconnect_inner(state);
  const FeedNumber feed = co_await next_feed(*state);
  std::optional<std::string> current = symbol;
  co_await store(state->symbol, std::move(current));
  co_await store(state->instrument, std::nullopt);
  co_await store(state->company_info, std::nullopt);
  TapeFlow fresh_flow;  // named: GCC 12 destroys aggregate temporaries beside co_await twice
  co_await store(state->tape_flow, std::move(fresh_flow));
  TradedVolume nothing_traded;
  co_await store(state->traded, std::move(nothing_traded));
  // Another symbol's quote line and venues are not this one's.
  co_await store(state->quote, std::nullopt);
  co_await store(state->access, std::nullopt);
  // From here nothing of the previous symbol may look current: the page dims what it shows
  // and drops the old company line and tape, and the book is emptied before the connect.
  FeedHealthPayload connecting{"connecting"};
  co_await report_health(*app, *state, feed, std::move(connecting));
  app->set_title(kMainWindow, feed_title(symbol));

  auto end = runtime::make_watch<std::optional<FeedEnd>>(std::nullopt);
  auto started = co_await start_feed(app, state, feed, symbol, std::move(end.sender),
                                     /*show_empty_book=*/true);
  std::optional<FeedEnd> failure;
  if (!started) {
    if (on_failure == FailedStart::give_up) {
      // The page shows it; the log must hold it too.
      log::gui().warn("Connect to {} failed: {}", symbol,
                      log::outside_text(started.error().message));
      co_await store(state->health, std::nullopt);
      const std::int32_t rows = co_await load(state->ibkr_rows);
      app->emit(kConnectionStatusEvent, feed,
                to_json(ConnectionStatusPayload{false, symbol, rows}));
      app->set_title(kMainWindow, kIdleTitle);
      co_return started;
    }
    failure = feed_end_of(started.error());
  }
  const asio::any_io_executor executor = co_await runtime_executor();
  std::optional<runtime::TaskHandle<void>> keeper = runtime::spawn(
      executor, keep_feed(app, state, feed, symbol, std::move(end.receiver), failure));
  co_await store(state->keeper_task, std::move(keeper));
  co_return started;  // connect_lock goes here
}

asio::awaitable<void> stop_feed_tasks(std::shared_ptr<AppState> state) {
  if (auto shutdown_tx = co_await take(state->shutdown_tx)) shutdown_tx->send(true);
  co_await stop_task(state->depth_task);
  co_await stop_task(state->trades_task);
  co_await stop_task(state->quote_task);
}

asio::awaitable<void> disconnect_inner(std::shared_ptr<AppState> state) {
  // The keeper first: it may be starting a feed whose tasks the next steps must see.
  co_await stop_task(state->keeper_task);
  co_await stop_feed_tasks(state);
  co_await store(state->connected, false);
  co_await store(state->health, std::nullopt);
}

}  // namespace quelmir::app
