#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <quelmir/book/book_guard.hpp>
#include <quelmir/book/orderstack.hpp>
#include <quelmir/socket_order.hpp>
#include <vector>

#include "depth_rows.hpp"
#include "heatmap_column.hpp"
#include "level_flow.hpp"
#include "payloads.hpp"
#include "traded_volume.hpp"

namespace quelmir::app {

// What the depth task reads from the application state at a tick.
struct TickSettings {
  std::uint64_t depth = 0;     // the display depth
  bool heatmap_shown = false;  // the page shows the heatmap
  bool live = false;           // the feed's health shows live
};

// What a tick asks the depth task to do, in this order.
struct TickActions {
  std::optional<HeatmapColumnPayload> column;       // emit "heatmap-column" (before the snapshot)
  std::optional<DepthUpdatePayload> snapshot;       // emit "depth-update"
  std::optional<DepthRowsPlan::Request> more_rows;  // ask the broker for this many rows
  std::uint64_t anomalies_to_report = 0;            // log the rows that fell outside the book
  std::optional<BookGuard::Rerequest> rerequest;    // empty the book and ask for depth again
};

// The depth task's decisions at its snapshot ticks, without I/O, locks or a clock: the rows it
// applied, the book, what traded and the time go in; what to emit and what to ask for come out.
// A tick is three steps, each under the lock its input needs, one lock at a time:
//
//   if (tick.wants_book(settings)) tick.look_at(*book, settings, now);   // under the book's lock
//   ...wait for the trades that came before tick.book_at()...
//   TickActions actions = tick.finish(*traded, settings, now);          // under the traded lock
class DepthTick {
 public:
  using Clock = std::chrono::steady_clock;

  // `shown_depth`: the display depth when the task starts; `plan`: the feed's row plan.
  DepthTick(std::uint64_t shown_depth, DepthRowsPlan plan, Clock::time_point start);

  // The rows just applied to the book, in their order.
  void applied(const std::vector<DepthUpdate>& rows);
  // The book was emptied to be built again from a new request's rows; `book` as it stands now.
  void restarted(const Orderstack& book);

  // Whether this tick has to look at the book: it changed, or the depth to show did.
  bool wants_book(const TickSettings& settings) const;
  void look_at(const Orderstack& book, const TickSettings& settings, Clock::time_point now);
  // Where the book's last row stood on the connection: the trades before it count against it.
  SocketOrder book_at() const { return book_at_; }
  TickActions finish(TradedVolume& traded, const TickSettings& settings, Clock::time_point now);

 private:
  // How the book stands for the guard. It changes only with the book, so it is taken with each
  // look and holds until the next.
  struct BookHealth {
    bool in_order = true;
    std::uint64_t anomalies = 0;
  };
  static BookHealth health_of(const Orderstack& book);

  DepthRowsPlan plan_;
  BookGuard guard_;
  bool dirty_ = false;
  bool book_changed_ = false;  // in this tick
  // The depth of the last snapshot, and how full the book was for it.
  std::uint64_t shown_depth_;
  SideFill bid_fill_;
  SideFill ask_fill_;
  BookHealth health_;
  // The snapshot on screen. Its levels' flow figures move without the book (a trade, the recent
  // span sliding on), so they are weighed at every tick and a change of them alone is sent too.
  DepthUpdatePayload shown_;
  LevelHistory history_;
  SocketOrder book_at_;
  HeatmapColumns heatmap_;
};

}  // namespace quelmir::app
