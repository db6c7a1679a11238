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
constexpr FeedNumber kFeed = 1;

TimePoint at(std::chrono::microseconds since_start) {
  return t0 + since_start;
}

TEST(PagePace, TradesWaitForTheNextSnapshotOrAtMostALittleMoreThanATick) {
  PagePace pace(120ms);
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, kFeed, "a", at(0ms)), (Step{{"a"}, {}}))
      << "the first trade goes at once";
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, kFeed, "b", at(10ms)), (Step{{}, at(120ms)}));
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, kFeed, "c", at(50ms)), (Step{{}, at(120ms)}));
  EXPECT_EQ(pace.on_event(kHeatmapColumnEvent, kFeed, "column", at(59ms)), (Step{{}, at(120ms)}))
      << "the heatmap's column waits like a trade";
  EXPECT_EQ(pace.on_event(kQuoteUpdateEvent, kFeed, "quote", at(59ms)), (Step{{}, at(120ms)}))
      << "so does the quote line: its own ticks must not cost a frame of their own";
  EXPECT_EQ(pace.on_event(kDepthUpdateEvent, kFeed, "book", at(60ms)),
            (Step{{"b", "c", "column", "quote", "book"}, {}}))
      << "the snapshot takes the trades, the column and the quote that waited, in front of it";
  EXPECT_EQ(pace.on_event(kConnectionStatusEvent, kFeed, "status", at(70ms)),
            (Step{{"status"}, {}}))
      << "any event but a trade goes at once, however close to the last delivery";
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, kFeed, "d", at(80ms)), (Step{{}, at(190ms)}));
  EXPECT_EQ(pace.on_timer(at(189ms)), (Step{{}, at(190ms)})) << "a timer served early waits on";
  EXPECT_EQ(pace.on_timer(at(190ms)), (Step{{"d"}, {}}))
      << "a trade followed by silence goes by the clock alone";
  EXPECT_EQ(pace.on_timer(at(250ms)), Step{}) << "a timer left over finds nothing to do";
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, kFeed, "e", at(310ms)), (Step{{"e"}, {}}))
      << "a trade after a quiet spell goes at once";
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, kFeed, "f", at(311ms)), (Step{{}, at(430ms)}));
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, kFeed, "g", at(500ms)), (Step{{"f", "g"}, {}}))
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
  FeedNumber feed = kFeed;
};

// Runs the pace over a feed as the shell would, its timer served on time: deliveries in order.
std::vector<Delivery> run(PagePace& pace, const std::vector<Arrival>& feed) {
  std::vector<Delivery> deliveries;
  std::optional<TimePoint> wake_at;
  auto perform = [&](Step step, TimePoint now) {
    if (!step.deliver.empty()) deliveries.push_back({now, std::move(step.deliver)});
    wake_at = step.wake_at;
  };
  for (const Arrival& a : feed) {
    while (wake_at && *wake_at <= a.when) perform(pace.on_timer(*wake_at), *wake_at);
    perform(pace.on_event(a.event, a.feed, a.entry, a.when), a.when);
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

// A switch, a reconnect or a disconnect: the first event of the next feed goes at once, and
// whatever the stopped feed still had waiting, or sends after it, never leaves.
TEST(PagePace, NothingOfAStoppedFeedLeaves) {
  PagePace pace(120ms);
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, 1, "a1", at(0ms)), (Step{{"a1"}, {}}));
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, 1, "b1", at(10ms)), (Step{{}, at(120ms)}));
  EXPECT_EQ(pace.on_event(kHeatmapColumnEvent, 1, "column1", at(20ms)), (Step{{}, at(120ms)}));
  EXPECT_EQ(pace.on_event(kFeedHealthEvent, 2, "connecting2", at(50ms)),
            (Step{{"connecting2"}, {}}))
      << "the trade and the column that waited go with their feed";
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, 1, "c1", at(60ms)), Step{})
      << "an event of a feed older than the newest is dropped";
  EXPECT_EQ(pace.on_event(kDepthUpdateEvent, 1, "book1", at(61ms)), Step{});
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, 2, "a2", at(70ms)), (Step{{}, at(170ms)}));
  EXPECT_EQ(pace.on_event(kTradeUpdateEvent, 1, "d1", at(80ms)), (Step{{}, at(170ms)}))
      << "dropped, and the new feed's trade still waits";
  EXPECT_EQ(pace.on_timer(at(170ms)), (Step{{"a2"}, {}}));
}

// The stopped feed's trade is due at the very moment the next feed starts: whichever the shell
// serves first, the trade reaches the page only before the new feed's first event, or never.
TEST(PagePace, ATradeDueAsTheNextFeedStartsLeavesBeforeItOrNever) {
  {
    PagePace pace(120ms);
    pace.on_event(kTradeUpdateEvent, 1, "a1", at(0ms));
    EXPECT_EQ(pace.on_event(kTradeUpdateEvent, 1, "b1", at(10ms)), (Step{{}, at(120ms)}));
    EXPECT_EQ(pace.on_event(kFeedHealthEvent, 2, "connecting2", at(120ms)),
              (Step{{"connecting2"}, {}}));
    EXPECT_EQ(pace.on_timer(at(120ms)), Step{}) << "the timer finds nothing left";
  }
  {
    PagePace pace(120ms);
    pace.on_event(kTradeUpdateEvent, 1, "a1", at(0ms));
    pace.on_event(kTradeUpdateEvent, 1, "b1", at(10ms));
    EXPECT_EQ(pace.on_timer(at(120ms)), (Step{{"b1"}, {}}));
    EXPECT_EQ(pace.on_event(kFeedHealthEvent, 2, "connecting2", at(120ms)),
              (Step{{"connecting2"}, {}}));
  }
}

// A switch under a busy feed: a second of 5,000 trades a second and a snapshot a tick from
// feed 1, then the same from feed 2. The page gets a prefix of feed 1, in order, then all of
// feed 2, in order, and nothing of feed 1 after the first of feed 2.
TEST(PagePace, ASwitchUnderABusyFeedCutsTheOldFeedOffCleanly) {
  std::vector<Arrival> feed;
  for (FeedNumber number : {1, 2}) {
    const auto start = (number - 1) * 1s;
    const std::string tag = "feed " + std::to_string(number) + " ";
    if (number == 2) feed.push_back({at(start), kFeedHealthEvent, tag + "connecting", number});
    for (auto t = 0us; t < 1s; t += 200us) {
      if (t % 100ms == 0us)
        feed.push_back({at(start + t + 3ms), kDepthUpdateEvent, tag + "book", number});
      feed.push_back({at(start + t + 1us), kTradeUpdateEvent,
                      tag + "trade " + std::to_string(t.count()), number});
    }
  }
  std::stable_sort(feed.begin(), feed.end(),
                   [](const Arrival& a, const Arrival& b) { return a.when < b.when; });
  PagePace pace;
  Events received;
  for (const Delivery& d : run(pace, feed))
    received.insert(received.end(), d.events.begin(), d.events.end());

  Events first, second;
  for (const Arrival& a : feed) (a.feed == 1 ? first : second).push_back(a.entry);
  const auto switched = std::find(received.begin(), received.end(), "feed 2 connecting");
  ASSERT_NE(switched, received.end());
  const Events before(received.begin(), switched), after(switched, received.end());
  EXPECT_EQ(after, second) << "all of the new feed, in order, and nothing else";
  ASSERT_LE(before.size(), first.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), first.begin()))
      << "the old feed up to the switch, in order";
  EXPECT_LT(before.size(), first.size()) << "the trades that waited at the switch are dropped";
}
}  // namespace
}  // namespace quelmir::app
