#pragma once

// Waiting on several sources at once, handling exactly one of them, by fixed priority.
//
//   for (;;) {
//     switch (co_await first_ready(shutdown_rx, depth_rx, snapshot_timer)) {
//       case 0: ...shutdown_rx.get()...                 // highest priority
//       case 1: ...depth_rx.try_receive()...
//       case 2: ...snapshot_timer.take_tick()...        // lowest priority
//     }
//   }
//
// first_ready() waits until at least one source is ready and returns the index of the first
// ready one in argument order; it consumes nothing. The caller then takes from that source with
// its non-blocking operation (try_receive(), get(), take_tick()). Because waiting never takes
// anything, a wait that is abandoned (the task cancelled) loses nothing, and a source that
// became ready meanwhile is still ready at the next call. Readiness stays put until the calling
// task itself consumes, so the returned source is still ready when the caller looks at it.
//
// A source is anything with `bool ready() const` and
// `ParkTicket notify_ready(const std::shared_ptr<Event>&) const`, which sets the event once the
// source may have become ready (QueueReceiver, WatchReceiver, PeriodicTimer).
//
// Cancellation: a task cancelled while it waits here ends promptly (operation_aborted).

#include <array>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>

#include "quelmir/runtime/detail/event.hpp"
#include "quelmir/runtime/detail/wait_list.hpp"

namespace quelmir::runtime {

template <class S>
concept ReadySource = requires(const S& s, const std::shared_ptr<detail::Event>& wake) {
  { s.ready() } -> std::convertible_to<bool>;
  { s.notify_ready(wake) } -> std::same_as<detail::ParkTicket>;
};

namespace detail {

// Withdraws the registrations of one wait, however the wait ends.
template <std::size_t N>
class Registrations {
 public:
  Registrations() = default;
  Registrations(const Registrations&) = delete;
  Registrations& operator=(const Registrations&) = delete;
  ~Registrations() {
    for (auto& ticket : tickets_) ticket.cancel();
  }
  ParkTicket& operator[](std::size_t i) { return tickets_[i]; }

 private:
  std::array<ParkTicket, N> tickets_;
};

template <class... Sources>
std::optional<std::size_t> first_ready_now(const Sources&... sources) {
  std::optional<std::size_t> found;
  std::size_t index = 0;
  // Left to right, stopping at the first ready source.
  ((found = sources.ready() ? std::optional<std::size_t>(index) : std::nullopt, ++index,
    found.has_value()) ||
   ...);
  return found;
}

}  // namespace detail

// Waits until a source is ready; returns the index of the first ready one (see above).
// The sources must outlive the wait (they are taken by reference: await it directly).
template <ReadySource... Sources>
asio::awaitable<std::size_t> first_ready(const Sources&... sources) {
  static_assert(sizeof...(Sources) > 0, "first_ready needs at least one source");
  for (;;) {
    if (auto index = detail::first_ready_now(sources...)) co_return *index;

    auto wake = detail::Event::create();
    detail::Registrations<sizeof...(Sources)> registrations;
    std::size_t slot = 0;
    ((registrations[slot++] = sources.notify_ready(wake)), ...);
    co_await wake->async_wait(asio::use_awaitable);
  }
}

}  // namespace quelmir::runtime
