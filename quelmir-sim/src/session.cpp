/*
 * Connects a GatewayCore to a socket, a timer and the process's output. Socket reads, timer wakes
 * and market steps each go into the core with the current time, and perform() then carries out the
 * lines and restarts it asked for. Bytes take another way: they wait in the core until the pump
 * fetches them with take_write(), so whoever may have queued some cancels the timer to wake it.
 */
#include "session.hpp"

#include <fmt/format.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdio>

namespace quelmir::sim {

namespace {

// Errors come back as a value beside the result instead of being thrown, so a closed socket ends a
// loop through `ec`.
constexpr auto kUseTuple = asio::experimental::as_tuple(asio::use_awaitable);

std::unique_ptr<MarketHub> own_markets(const SimOptions& options, MarketHub* shared_markets) {
  if (shared_markets) return nullptr;
  return std::make_unique<MarketHub>(options.seed, options.venues_per_price, 0, options.halt);
}

}  // namespace

// Members are built in the order the header declares them: own_markets_ must exist before markets_
// can refer to it, and markets_ before core_ uses it.
Session::Session(asio::ip::tcp::socket socket, const SimOptions& options, int number,
                 std::function<void(int)> restart_server, MarketHub* shared_markets,
                 ibkr::TickByTickPacer& tick_pacer)
    : socket_(std::move(socket)),
      wake_(socket_.get_executor()),
      restart_server_(std::move(restart_server)),
      own_markets_(own_markets(options, shared_markets)),
      markets_(shared_markets ? *shared_markets : *own_markets_),
      core_(options, number, markets_, tick_pacer) {}

void Session::start() {
  listener_id_ =
      markets_.listen([this](const std::string& symbol, const Market& market, const Step& step) {
        core_.on_market(symbol, market, step, GatewayTime::now());
        perform();
        if (core_.has_write()) wake_.cancel();
      });
  core_.start(GatewayTime::now());
  perform();
  asio::co_spawn(socket_.get_executor(), read_loop(), asio::detached);
  asio::co_spawn(socket_.get_executor(), pump(), asio::detached);
}

asio::awaitable<void> Session::read_loop() {
  const auto self = shared_from_this();
  std::array<char, 64 * 1024> buffer;
  while (!core_.ended()) {
    const auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer), kUseTuple);
    if (ec) break;
    core_.on_read({buffer.data(), n}, GatewayTime::now());
    perform();
    wake_.cancel();
  }
  close();
}

asio::awaitable<void> Session::pump() {
  const auto self = shared_from_this();
  while (!core_.ended()) {
    // Only the session's own markets step here; the shared ones step on their clock.
    while (own_markets_ && core_.wants_market_steps()) own_markets_->step_each();
    core_.on_timer(GatewayTime::now());
    perform();
    auto write = core_.take_write();
    if (write.empty()) {
      if (core_.closing()) break;
      const bool stepping = own_markets_ && core_.wants_market_steps();
      // While its own markets still step, the timer expires at once, so the wait only gives the
      // reader a turn. No co_await lies between take_write() and this wait, so on the single
      // thread a wake cannot slip in between and be lost.
      wake_.expires_at(stepping ? GatewayCore::Clock::now() : core_.next_wake());
      co_await wake_.async_wait(kUseTuple);
      continue;
    }
    const auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(write), kUseTuple);
    if (ec) break;
  }
  close();
}

void Session::perform() {
  auto actions = core_.take_actions();
  for (const auto& line : actions.lines) {
    if (line.to == GatewayCore::Line::To::log) {
      fmt::print(stderr, "{}\n", line.text);
    } else {
      fmt::print(stdout, "{}\n", line.text);
      std::fflush(stdout);
    }
  }
  if (actions.restart_seconds) restart_server_(*actions.restart_seconds);
}

void Session::close() {
  if (socket_closed_) return;
  // Set before anything else, since both coroutines end by calling close() and the work below must
  // run once.
  socket_closed_ = true;
  markets_.forget(listener_id_);
  core_.close();
  perform();
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  wake_.cancel();
}

}  // namespace quelmir::sim
