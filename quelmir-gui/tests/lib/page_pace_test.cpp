/*
 * Tests the rule for when events are delivered: trades and heatmap columns are held back to share
 * a delivery, while a depth snapshot goes at once and takes the held ones along. Each call is
 * passed the current time and answers with a Step: the events to deliver now and the time at which
 * on_timer is to be called. One test walks through single steps; the other replays a generated
 * feed through run() and checks order, rate and waiting time.
 */
#include "page_pace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <span>

#include "events.hpp"

namespace quelmir::app {
namespace {

using namespace std::chrono_literals;
using Step = PagePace::Step;
using TimePoint = PagePace::TimePoint;
using Events = std::vector<std::string>;

const TimePoint t0{};

TimePoint at(std::chrono::microseconds since_start) {
  return t0 + since_start;
}

TEST(PagePace, TradesWaitForTheNextSnapshotOrAtMostALittleMoreThanATick) {
  PagePace pace(120ms);
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, "a", at(0ms)), (Step{{"a"}, {}}))
      << "the first trade goes at once";
  // The wait counts from the last delivery, not from the trade's own arrival: 0 ms + 120 ms, so
  // "b" and "c" share one deadline.
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, "b", at(10ms)), (Step{{}, at(120ms)}));
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, "c", at(50ms)), (Step{{}, at(120ms)}));
  EXPECT_EQ(pace.on_event(kHeatmapColumnEvent, "column", at(59ms)), (Step{{}, at(120ms)}))
      << "the heatmap's column waits like a trade";
  EXPECT_EQ(pace.on_event(kDepthUpdateEvent, "book", at(60ms)),
            (Step{{"b", "c", "column", "book"}, {}}))
      << "the snapshot takes the trades and the column that waited, in front of it";
  EXPECT_EQ(pace.on_event(kConnectionStatusEvent, "status", at(70ms)), (Step{{"status"}, {}}))
      << "any event but a trade goes at once, however close to the last delivery";
  // The status went out at 70 ms and restarted the wait, so the deadline is 70 + 120 = 190 ms.
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, "d", at(80ms)), (Step{{}, at(190ms)}));
  EXPECT_EQ(pace.on_timer(at(189ms)), (Step{{}, at(190ms)})) << "a timer served early waits on";
  EXPECT_EQ(pace.on_timer(at(190ms)), (Step{{"d"}, {}}))
      << "a trade followed by silence goes by the clock alone";
  EXPECT_EQ(pace.on_timer(at(250ms)), Step{}) << "a timer left over finds nothing to do";
  // The last delivery was at 190 ms, so 310 ms is exactly 120 ms later and already counts as long
  // enough.
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, "e", at(310ms)), (Step{{"e"}, {}}))
      << "a trade after a quiet spell goes at once";
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, "f", at(311ms)), (Step{{}, at(430ms)}));
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, "g", at(500ms)), (Step{{"f", "g"}, {}}))
      << "a timer served late: the next trade takes the ones that waited";
}

struct Delivery {
  TimePoint when;
  Events events;
};

struct Arrival {
  TimePoint when;
  std::string_view event;
  std::string entry;
};

// Runs the pace over a feed as the shell would, its timer served on time: deliveries in order.
std::vector<Delivery> run(PagePace& pace, const std::vector<Arrival>& feed) {
  std::vector<Delivery> deliveries;
  std::optional<TimePoint> wake_at;
  // The wake time of each step replaces the one before, so a step without one cancels the pending
  // timer. Steps that deliver nothing are not recorded, since they would inflate the delivery
  // counts.
  auto perform = [&](Step step, TimePoint now) {
    if (!step.deliver.empty()) deliveries.push_back({now, std::move(step.deliver)});
    wake_at = step.wake_at;
  };
  // Timers due at or before an arrival run first, and the loop after the feed delivers the trades
  // still held when it ends.
  for (const Arrival& a : feed) {
    while (wake_at && *wake_at <= a.when) perform(pace.on_timer(*wake_at), *wake_at);
    perform(pace.on_event(a.event, a.entry, a.when), a.when);
  }
  while (wake_at) perform(pace.on_timer(*wake_at), *wake_at);
  return deliveries;
}

struct BusyFeed {
  const char* name;
  int ticks_per_snapshot;  // 0: the book never changes, so no snapshot comes
};

class PagePaceUnderABusyFeed : public testing::TestWithParam<BusyFeed> {};

// 5,000 trades a second for five seconds, and a snapshot on the forwarding task's 100 ms grid,
// each served up to 15 ms late, as a busy task serves them.
TEST_P(PagePaceUnderABusyFeed, AtMostOneDeliveryATickCarriesEveryEventInOrder) {
  constexpr auto kTick = std::chrono::duration_cast<std::chrono::microseconds>(kSnapshotPeriod);
  constexpr auto kLength = 5s;
  // The fixed seed repeats the same delays on every run.
  std::minstd_rand lateness(26);
  std::vector<Arrival> feed;
  std::vector<TimePoint> snapshots;
  int trades = 0;
  for (auto t = 0us; t < kLength; t += 200us) {
    const int tick = static_cast<int>(t / kTick);
    // The > 0 test must come first: a quiet book has 0 here, and the modulo would divide by zero.
    if (GetParam().ticks_per_snapshot > 0 && t % kTick == 0us &&
        tick % GetParam().ticks_per_snapshot == 0) {
      const auto late = std::chrono::microseconds(lateness() % 15'000);
      snapshots.push_back(at(t + late));
      feed.push_back({snapshots.back(), kDepthUpdateEvent, "book " + std::to_string(tick)});
    }
    feed.push_back({at(t), kTradeUpdateEvent, "trade " + std::to_string(trades++)});
  }
  // Snapshots were appended at their tick but arrive up to 14,999 us later, so the feed is put in
  // time order; the stable sort keeps events of equal time as they were appended.
  std::stable_sort(feed.begin(), feed.end(),
                   [](const Arrival& a, const Arrival& b) { return a.when < b.when; });

  PagePace pace;
  const std::vector<Delivery> deliveries = run(pace, feed);

  Events sent, received;
  for (const Arrival& a : feed) sent.push_back(a.entry);
  for (const Delivery& d : deliveries)
    received.insert(received.end(), d.events.begin(), d.events.end());
  EXPECT_EQ(received, sent) << "every event arrives once, in the order it came";

  // The feed's first event follows a quiet spell and goes at once, whichever it is; the first
  // snapshot may then follow it within the same tick. From there on, one delivery a tick.
  std::map<std::int64_t, int> per_tick, per_second;
  for (const Delivery& d : std::span(deliveries).subspan(1)) {
    per_tick[(d.when - t0) / kTick] += 1;
    per_second[(d.when - t0) / 1s] += 1;
  }
  for (auto [tick, count] : per_tick) EXPECT_LE(count, 1) << "tick " << tick;
  for (auto [second, count] : per_second) EXPECT_LE(count, 10) << "second " << second;

  // No trade waits longer than the pace allows, and no snapshot waits at all.
  std::map<std::string, TimePoint> arrived;
  // Entries carry a running trade number or the tick number, so each one is a unique key.
  for (const Arrival& a : feed) arrived[a.entry] = a.when;
  for (const Delivery& d : deliveries) {
    for (const std::string& e : d.events) {
      EXPECT_LE(d.when - arrived[e], PagePace::kDefaultLongestWait) << e;
      if (e.starts_with("book")) {
        EXPECT_EQ(d.when, arrived[e]) << e;
      }
    }
  }
}

// The names become part of the test names, which GoogleTest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Books, PagePaceUnderABusyFeed,
                         testing::Values(BusyFeed{"SnapshotEveryTick", 1},
                                         BusyFeed{"SnapshotEveryOtherTick", 2},
                                         BusyFeed{"QuietBook", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelmir::app
