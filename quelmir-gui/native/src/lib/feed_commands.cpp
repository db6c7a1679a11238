#include "feed_commands.hpp"

#include <quelmir/log/logging.hpp>
#include <quelmir/log/outside_text.hpp>
#include <quelmir/runtime/task.hpp>
#include <utility>

#include "app_state.hpp"
#include "events.hpp"
#include "feed.hpp"
#include "field_access.hpp"
#include "payloads.hpp"
#include "symbol.hpp"

namespace quelmir::app {

namespace {

asio::awaitable<void> auto_connect(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                   std::string symbol) {
  Result<void> outcome = co_await connect_inner(std::move(app), std::move(state), std::move(symbol),
                                                FailedStart::keep_trying);
  if (!outcome) {
    log::gui().error("Auto-connect failed: {}", log::outside_text(outcome.error().message));
  }
}

// The depth as the row count compares it: its low 32 bits, read as a signed number.
std::int32_t low_32_bits(std::uint64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Five rows of margin above the display depth, wrapping in 32 bits rather than overflowing.
std::int32_t rows_for(std::int32_t depth) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(depth) + 5u);
}

}  // namespace

asio::awaitable<Result<void>> connect(std::shared_ptr<AppHandle> app,
                                      std::shared_ptr<AppState> state, std::string symbol) {
  std::string normalized = normalize_symbol(symbol);
  if (normalized.empty()) co_return Error{"Symbol cannot be empty"};
  co_return co_await connect_inner(std::move(app), std::move(state), std::move(normalized));
}

asio::awaitable<Result<void>> disconnect(std::shared_ptr<AppHandle> app,
                                         std::shared_ptr<AppState> state) {
  co_await disconnect_inner(state);
  // No feed from here on: what the stopped one still had on its way must not be drawn.
  const FeedNumber none = co_await next_feed(*state);
  std::optional<std::string> symbol = co_await load(state->symbol);
  const std::int32_t rows = co_await load(state->ibkr_rows);
  app->emit(kConnectionStatusEvent, none,
            to_json(ConnectionStatusPayload{false, std::move(symbol), rows}));
  app->set_title(kMainWindow, kIdleTitle);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> set_depth(std::shared_ptr<AppHandle> /*app*/,
                                        std::shared_ptr<AppState> state, std::uint64_t depth) {
  const std::uint64_t shown = depth == 0 ? 1 : depth;
  co_await store(state->depth, shown);
  // A running feed's depth task asks for the rows its levels need, on its own connection. With
  // no feed the rows are what the next connect asks for: a depth key never connects by itself.
  if (co_await load(state->connected)) co_return Result<void>{};
  const std::int32_t wanted = low_32_bits(shown);
  if (co_await load(state->ibkr_rows) >= wanted) co_return Result<void>{};
  co_await store(state->ibkr_rows, rows_for(wanted));
  co_return Result<void>{};
}

asio::awaitable<Result<void>> set_heatmap(std::shared_ptr<AppState> state, bool shown) {
  co_await store(state->heatmap_shown, shown);
  co_return Result<void>{};
}

void start_up_connect(asio::any_io_executor runtime, std::shared_ptr<AppHandle> app,
                      std::shared_ptr<AppState> state, std::optional<std::string> symbol) {
  if (!symbol) return;
  std::string normalized = normalize_symbol(*symbol);
  if (normalized.empty()) return;
  runtime::spawn_detached(runtime,
                          auto_connect(std::move(app), std::move(state), std::move(normalized)));
}

}  // namespace quelmir::app
