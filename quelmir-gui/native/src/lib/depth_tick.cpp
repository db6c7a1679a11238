/*
 * Decides what each snapshot tick sends and asks for, from state carried between ticks. Applied
 * rows mark the book dirty; a look at the book then renews the snapshot, the fills and the health,
 * and finishing the tick weighs them against the traded volume. On ticks without a look, finishing
 * works from what the last look left, so a look has to come before the finish of the same tick.
 */
#include "depth_tick.hpp"

#include <utility>

namespace quelmir::app {

namespace {

DepthUpdatePayload snapshot(const Orderstack& book, std::uint64_t depth) {
  return DepthUpdatePayload{
      .bids = Orderstack::aggregate(book.bids, depth, /*descending=*/true),
      .asks = Orderstack::aggregate(book.asks, depth, /*descending=*/false),
      .spread = book.spread(),
      .best_bid = book.best_bid(),
      .best_ask = book.best_ask(),
      .update_count = book.update_count,
  };
}

SideFill fill_of(const std::vector<AggregatedLevel>& levels, const Orderstack::Rows& rows) {
  return {levels.size(), rows.size()};
}

}  // namespace

DepthTick::DepthTick(std::uint64_t shown_depth, DepthRowsPlan plan, Clock::time_point start)
    : plan_(std::move(plan)), shown_depth_(shown_depth), heatmap_(start) {}

DepthTick::BookHealth DepthTick::health_of(const Orderstack& book) {
  return {book.in_price_order(BookSide::Bid) && book.in_price_order(BookSide::Ask),
          book.anomalies.total()};
}

void DepthTick::applied(const std::vector<DepthUpdate>& rows) {
  for (const auto& row : rows) {
    if (row.operation == DepthOperation::Reset) history_.emptied();
    // A row numbered 0 leaves the mark alone: after rows numbered 7 and 0 it still stands at 7.
    if (row.arrival.depth_rows != 0) book_at_ = row.arrival;
  }
  if (!rows.empty()) dirty_ = true;
}

void DepthTick::restarted(const Orderstack& book) {
  health_ = health_of(book);
  history_.emptied();
  // Makes the next tick look at the emptied book even if no new row has come by then.
  dirty_ = true;
}

bool DepthTick::wants_book(const TickSettings& settings) const {
  // A new depth shows at once, also on a book that is not changing.
  return dirty_ || settings.depth != shown_depth_;
}

void DepthTick::look_at(const Orderstack& book, const TickSettings& settings,
                        Clock::time_point now) {
  book_changed_ = true;
  // Replaces the whole snapshot, flow figures included; finish() fills those in again before it is
  // sent.
  shown_ = snapshot(book, settings.depth);
  history_.record(book, now);
  health_ = health_of(book);
  bid_fill_ = fill_of(shown_.bids, book.bids);
  ask_fill_ = fill_of(shown_.asks, book.asks);
}

TickActions DepthTick::finish(TradedVolume& traded, const TickSettings& settings,
                              Clock::time_point now) {
  TickActions actions;
  if (!settings.heatmap_shown) {
    // The heatmap's first column starts with the first tick it is shown at.
    heatmap_ = HeatmapColumns(now);
  } else {
    // The snapshot on screen is the book as it stands whenever the book did not change.
    if (book_changed_ || heatmap_.wants_book()) heatmap_.observe_book(shown_.bids, shown_.asks);
    heatmap_.observe_live(settings.live);
  }
  // Zero means that no numbered row has been applied yet, so there is no row to weigh the trades
  // against.
  const std::uint64_t book_row =
      book_at_.depth_rows == 0 ? TradedVolume::kEveryPrint : book_at_.depth_rows;
  traded.expire(now);
  auto bid_flow = history_.flows(shown_.bids, BookSide::Bid, traded, now, book_row);
  auto ask_flow = history_.flows(shown_.asks, BookSide::Ask, traded, now, book_row);
  if (settings.heatmap_shown) {
    actions.column = heatmap_.take(now, traded, shown_.best_bid, shown_.best_ask);
  }
  if (book_changed_ || bid_flow != shown_.bid_flow || ask_flow != shown_.ask_flow) {
    shown_.bid_flow = std::move(bid_flow);
    shown_.ask_flow = std::move(ask_flow);
    // A copy, because the next tick compares its flows with `shown_` and may send it again.
    actions.snapshot = shown_;
    dirty_ = false;
    shown_depth_ = settings.depth;
  }
  book_changed_ = false;
  // Asked at every tick, since a request can fall due by time alone: a new depth on a quiet book
  // is shown at once, but its rows are asked for only after it has rested for 300 ms.
  actions.more_rows = plan_.observe(settings.depth, bid_fill_, ask_fill_, now);
  auto advice = guard_.observe(health_.in_order, health_.anomalies, now);
  actions.anomalies_to_report = advice.anomalies_to_report;
  actions.rerequest = std::move(advice.rerequest);
  return actions;
}

}  // namespace quelmir::app
