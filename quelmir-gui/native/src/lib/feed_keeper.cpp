#include "feed_keeper.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <quelmir/ibkr/client_errc.hpp>
#include <quelmir/ibkr/retry_plan.hpp>
#include <quelmir/log/logging.hpp>
#include <quelmir/log/outside_text.hpp>
#include <utility>

#include "events.hpp"
#include "feed.hpp"
#include "field_access.hpp"
#include "payloads.hpp"

namespace quelmir::app {

namespace {

double seconds_of(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

FeedHealthPayload reconnecting(const FeedEnd& end, int attempt,
                               std::chrono::steady_clock::duration wait) {
  return FeedHealthPayload{"reconnecting", end.reason, attempt, seconds_of(wait)};
}

// Waits until the running feed reports its end. Throws operation_aborted when cancelled.
asio::awaitable<FeedEnd> next_end(FeedEndReceiver& ended) {
  for (;;) {
    if (auto end = ended.get()) co_return *end;
    // A feed whose tasks were stopped can never end by itself: wait for cancellation.
    if (!co_await ended.changed()) {
      asio::steady_timer forever(co_await asio::this_coro::executor,
                                 asio::steady_timer::time_point::max());
      co_await forever.async_wait(asio::use_awaitable);
    }
  }
}

}  // namespace

FeedEnd feed_end_of(const Error& start_failure) {
  const bool curable = start_failure.code != ibkr::ClientErrc::gateway_too_old &&
                       start_failure.code != ibkr::ClientErrc::no_such_instrument;
  return FeedEnd{{}, start_failure.message, curable};
}

asio::awaitable<void> keep_feed(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                FeedNumber feed, std::string symbol, FeedEndReceiver ended,
                                std::optional<FeedEnd> failed_start) {
  auto& log = log::gui();
  ibkr::RetryPlan plan;
  std::optional<FeedEnd> end = std::move(failed_start);
  auto live_since = std::chrono::steady_clock::now();
  for (;;) {
    if (!end) {
      end = co_await next_end(ended);
      plan.ended_after(std::chrono::steady_clock::now() - live_since);
    }
    const auto pace =
        end->curable ? ibkr::retry_pace_for(end->broker_code) : ibkr::RetryPace::never;
    if (pace == ibkr::RetryPace::never) {
      // The title names a symbol only while its feed is starting or up; it is back to idle by
      // the time the page learns of the failure.
      app->set_title(kMainWindow, kIdleTitle);
      // The page's one way to learn why: a start-up connect has no command to answer.
      FeedHealthPayload failed{"failed", end->reason};
      co_await report_health(*app, *state, feed, std::move(failed));
      log.error("Feed for {} ended and is not started again: {}", symbol,
                log::outside_text(end->reason));
      co_return;
    }
    const auto wait = plan.next_delay(pace);
    const int attempt = plan.attempts();
    log.warn("Feed for {} ended ({}); reconnecting in {:g} s (attempt {})", symbol,
             log::outside_text(end->reason), seconds_of(wait), attempt);
    // Named values only beside co_await: GCC 12 destroys temporaries there twice.
    FeedHealthPayload waiting = reconnecting(*end, attempt, wait);
    co_await report_health(*app, *state, feed, std::move(waiting));
    asio::steady_timer pause(co_await asio::this_coro::executor, wait);
    co_await pause.async_wait(asio::use_awaitable);
    FeedHealthPayload trying = reconnecting(*end, attempt, {});
    co_await report_health(*app, *state, feed, std::move(trying));

    // The ended feed's trade task may still run; its connection goes with it.
    co_await stop_feed_tasks(state);
    feed = co_await next_feed(*state);
    auto signal = runtime::make_watch<std::optional<FeedEnd>>(std::nullopt);
    auto started = co_await start_feed(app, state, feed, symbol, std::move(signal.sender),
                                       /*show_empty_book=*/true);
    if (!started) {
      end = feed_end_of(started.error());
      continue;
    }
    log.info("Feed for {} is back (attempt {})", symbol, attempt);
    ended = std::move(signal.receiver);
    live_since = std::chrono::steady_clock::now();
    end.reset();
  }
}

}  // namespace quelmir::app
