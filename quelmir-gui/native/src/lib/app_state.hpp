#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <quelmir/book/orderstack.hpp>
#include <quelmir/config/args.hpp>
#include <quelmir/ibkr/tick_by_tick_pacer.hpp>
#include <quelmir/runtime/async_mutex.hpp>
#include <quelmir/runtime/task.hpp>
#include <quelmir/runtime/watch.hpp>
#include <string>

#include "aggressor_rule.hpp"
#include "app_handle.hpp"
#include "payloads.hpp"
#include "traded_volume.hpp"

namespace quelmir::app {

// The one shared record of the running application, created by the setup hook and shared by
// reference count with the commands and the feed's tasks.
//
// Every field but `args` and `tick_pacer` (which locks itself) has its own lock; no lock covers two
// fields. Lock order: `connect_lock` before any other, and code that holds several field locks at
// once takes them in the order symbol, instrument, connected, depth, ibkr_rows, company_info,
// health, quote, access.
struct AppState {
  explicit AppState(Args options, std::optional<std::string> start_up_warning = std::nullopt);

  // Held by a feed start for its whole run, so that starts never overlap.
  runtime::AsyncMutex<> connect_lock;

  const Args args;
  // The broker's spacing of tick-by-tick requests holds across reconnects and symbol switches,
  // so every feed of the process asks the same pacer.
  const std::shared_ptr<ibkr::TickByTickPacer> tick_pacer;
  // What the command line was not taken as written for, which the window says too.
  const std::optional<std::string> start_up_warning;
  runtime::AsyncMutex<Orderstack> book;
  runtime::AsyncMutex<bool> connected;
  runtime::AsyncMutex<std::optional<std::string>> symbol;
  // What the symbol was found to name, once the feed's lookup found it ("ESH7" for "/ES").
  runtime::AsyncMutex<std::optional<std::string>> instrument;
  // The number of the latest feed: the one whose events the page may draw.
  runtime::AsyncMutex<FeedNumber> feed;
  runtime::AsyncMutex<std::optional<CompanyInfoPayload>> company_info;
  runtime::AsyncMutex<std::optional<FeedHealthPayload>> health;
  // The feed's latest quote line, and what the account may see of the instrument: what a page
  // that starts late is given.
  runtime::AsyncMutex<std::optional<QuoteUpdatePayload>> quote;
  runtime::AsyncMutex<std::optional<MarketAccessPayload>> access;
  // Who took the trades and the running delta, since the trader's connect.
  runtime::AsyncMutex<TapeFlow> tape_flow;
  // What traded at each price, since the trader's connect and lately.
  runtime::AsyncMutex<TradedVolume> traded;
  // Whether the page shows its heatmap: the depth task sends the heatmap's columns only then.
  runtime::AsyncMutex<bool> heatmap_shown;
  runtime::AsyncMutex<std::int32_t> ibkr_rows;
  runtime::AsyncMutex<std::uint64_t> depth;
  runtime::AsyncMutex<std::optional<runtime::WatchSender<bool>>> shutdown_tx;
  runtime::AsyncMutex<std::optional<runtime::TaskHandle<void>>> depth_task;
  runtime::AsyncMutex<std::optional<runtime::TaskHandle<void>>> trades_task;
  runtime::AsyncMutex<std::optional<runtime::TaskHandle<void>>> quote_task;
  // Brings the feed back after it ends unasked; stopped before the feed's own tasks.
  runtime::AsyncMutex<std::optional<runtime::TaskHandle<void>>> keeper_task;
};

}  // namespace quelmir::app
