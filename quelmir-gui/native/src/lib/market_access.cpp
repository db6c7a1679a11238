/*
 * Reads refusals out of ended streams and keeps one shared record of what the account may see. The
 * two refusal readers differ only in the broker codes they hand to a common lookup, which returns
 * the gateway's text or nothing. The report coroutines each pass a small edit to change_access,
 * which locks the record in AppState, applies the edit to a copy, and stores and emits the copy
 * only if it differs.
 */
#include "market_access.hpp"

#include <initializer_list>
#include <quelmir/ibkr/broker_codes.hpp>
#include <quelmir/ibkr/client_errc.hpp>
#include <utility>

#include "events.hpp"

namespace quelmir::app {

namespace {

// The category is checked before the number, because an integer from another error category can
// equal a broker code and mean something else. A broker code outside the list also gives nullopt:
// 10190 is a refusal to tape_refusal but not to depth_refusal.
std::optional<std::string> refusal(const ibkr::StreamEndNote& end_note,
                                   std::initializer_list<std::int32_t> codes) {
  const auto why = end_note.why();
  if (!why || why->code.category() != ibkr::broker_category()) return std::nullopt;
  for (const auto code : codes) {
    if (why->code.value() == code) return why->text;
  }
  return std::nullopt;
}

// Awaited directly, so `change` may be a reference.
template <class Change>
asio::awaitable<void> change_access(AppHandle& app, AppState& state, FeedNumber feed,
                                    Change&& change) {
  auto access = co_await state.access.lock();
  MarketAccessPayload updated = access->value_or(MarketAccessPayload{});
  change(updated);
  // An empty optional never equals a payload, so the first report is stored and sent even when the
  // edit leaves every default in place. After that, repeating a report sends nothing.
  if (*access == updated) co_return;
  *access = updated;
  // Under the lock, so that the page hears the changes in the order they were made.
  app.emit(kMarketAccessEvent, feed, to_json(updated));
}

}  // namespace

std::optional<std::string> depth_refusal(const ibkr::StreamEndNote& end_note) {
  return refusal(end_note,
                 {ibkr::broker_code::no_deep_book, ibkr::broker_code::no_market_data_permission});
}

std::optional<std::string> tape_refusal(const ibkr::StreamEndNote& end_note) {
  return refusal(end_note, {ibkr::broker_code::tick_by_tick_refused,
                            ibkr::broker_code::no_market_data_permission,
                            ibkr::broker_code::too_many_tick_by_tick_requests});
}

asio::awaitable<void> report_depth_refused(AppHandle& app, AppState& state, FeedNumber feed,
                                           std::string reason) {
  // The edit can hold `reason` by reference because the parameter was taken by value and lives in
  // this coroutine's frame until the await is done.
  co_await change_access(app, state, feed, [&](MarketAccessPayload& access) {
    access.depth = "refused";
    access.depth_reason = reason;
  });
}

asio::awaitable<void> report_tape_refused(AppHandle& app, AppState& state, FeedNumber feed,
                                          std::string reason) {
  co_await change_access(app, state, feed, [&](MarketAccessPayload& access) {
    access.tape = "refused";
    access.tape_reason = reason;
  });
}

asio::awaitable<void> report_tape_back(AppHandle& app, AppState& state, FeedNumber feed) {
  co_await change_access(app, state, feed, [](MarketAccessPayload& access) {
    access.tape = "ok";
    // Cleared together with the state, or the page would get "ok" alongside the words of the old
    // refusal.
    access.tape_reason.reset();
  });
}

asio::awaitable<void> report_venues(AppHandle& app, AppState& state, FeedNumber feed,
                                    std::optional<ibkr::MarketVenues> venues) {
  co_await change_access(app, state, feed,
                         [&](MarketAccessPayload& access) { access.venues = venues; });
}

asio::awaitable<void> report_streams_asked(AppHandle& app, AppState& state, FeedNumber feed) {
  co_await change_access(app, state, feed, [](MarketAccessPayload& access) {
    // Starting from a fresh payload puts both states and both reasons back to their defaults at
    // once. The venues must be moved out before the assignment overwrites them.
    MarketAccessPayload asked;
    asked.venues = std::move(access.venues);
    access = std::move(asked);
  });
}

}  // namespace quelmir::app
