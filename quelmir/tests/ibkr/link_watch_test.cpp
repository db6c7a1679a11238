/*
 * Drives LinkWatch with made-up time points, so no test sleeps or depends on the speed of the
 * machine. A table of scenarios feeds messages and ticks to a fresh watch and compares the action
 * that each tick returns; the tests after it look at the next deadline, the outstanding probe, the
 * length of the silence and options other than the defaults. Times are offsets from one fixed
 * start, which is also given to the constructor, so silence before a first message counts from
 * there.
 */
#include "quelmir/ibkr/link_watch.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quelmir::ibkr {
namespace {

using Clock = LinkWatch::Clock;
using Action = LinkWatch::Action;
using std::chrono::milliseconds;
using std::chrono::seconds;

// An arbitrary start, far from the clock's epoch, so no test leans on a zero time point.
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1000);

// Seconds convert to milliseconds without loss, so callers may pass either.
Clock::time_point at(milliseconds offset) {
  return kStart + offset;
}

// Actions compared by name so that a failure reads as one.
const char* name(Action action) {
  // There is no default label, so a compiler that checks enum switches can point out an action
  // added later without a name.
  switch (action) {
    case Action::none:
      return "none";
    case Action::send_probe:
      return "send_probe";
    case Action::link_dead:
      return "link_dead";
  }
  // Reached only by a value outside the enumerators; without it the function could end without
  // returning.
  return "?";
}

// One moment in a link's life: a message arrives, or the timer fires and the watch answers.
struct Step {
  enum Kind { message, tick } kind;
  // Counted from kStart, not from the step before.
  milliseconds at;
  // Never read for a message, which is why msg() can leave it out.
  Action expected = Action::none;  // for ticks
};

Step msg(milliseconds t) {
  return {Step::message, t};
}
Step tick(milliseconds t, Action expected) {
  return {Step::tick, t, expected};
}

struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

// Lets gtest show a failing parameter by its name instead of by its raw contents.
void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

// Default options throughout: probe after 10 s of silence, dead 10 s after the probe.
const Scenario kScenarios[] = {
    {"messages every 5 s, ticks between: never a probe",
     {msg(seconds(5)), tick(seconds(9), Action::none), msg(seconds(10)),
      tick(seconds(14), Action::none), msg(seconds(15)), tick(seconds(24), Action::none),
      msg(seconds(20)), tick(seconds(29), Action::none)}},
    {"a probe only once the whole silence has passed",
     {tick(milliseconds(9'999), Action::none), tick(seconds(10), Action::send_probe)}},
    {"one probe per silence, however many ticks",
     {tick(seconds(10), Action::send_probe), tick(seconds(10), Action::none),
      tick(seconds(15), Action::none), tick(milliseconds(19'999), Action::none)}},
    {"12 s of silence, then no answer for 10 s",
     {tick(seconds(12), Action::send_probe), tick(seconds(22), Action::link_dead)}},
    {"dead only once, then quiet for good",
     {tick(seconds(10), Action::send_probe), tick(seconds(20), Action::link_dead),
      tick(seconds(21), Action::none), tick(seconds(500), Action::none)}},
    {"the answer starts a new silence and a new probe",
     {tick(seconds(10), Action::send_probe), msg(seconds(15)), tick(seconds(20), Action::none),
      tick(milliseconds(24'999), Action::none), tick(seconds(25), Action::send_probe),
      tick(seconds(35), Action::link_dead)}},
    {"any message answers, not only the probe's reply",
     {tick(seconds(10), Action::send_probe), msg(milliseconds(19'999)),
      tick(seconds(20), Action::none), tick(seconds(29), Action::none)}},
    {"a tick late past both deadlines probes first, dead only a full window later",
     {tick(seconds(35), Action::send_probe), tick(seconds(36), Action::none),
      tick(milliseconds(44'999), Action::none), tick(seconds(45), Action::link_dead)}},
    {"a message after the verdict changes nothing",
     {tick(seconds(10), Action::send_probe), tick(seconds(20), Action::link_dead), msg(seconds(21)),
      tick(seconds(31), Action::none), tick(seconds(41), Action::none)}},
    {"a tick from before the last message is early, not a silence",
     {msg(seconds(30)), tick(seconds(25), Action::none), tick(seconds(39), Action::none),
      tick(seconds(40), Action::send_probe)}},
};

class LinkWatchScenario : public ::testing::TestWithParam<Scenario> {};

// Steps run in the order listed, even where their times go back. In the first scenario the message
// at 20 s comes after the tick at 24 s, and the tick at 29 s then sees 9 s of silence, one short
// of a probe.
TEST_P(LinkWatchScenario, AnswersEachTick) {
  LinkWatch watch(kStart);
  for (const auto& step : GetParam().steps) {
    if (step.kind == Step::message) {
      watch.on_message(at(step.at));
      continue;
    }
    // The names are C strings, so they are compared by their characters and not by their
    // addresses.
    EXPECT_STREQ(name(watch.on_tick(at(step.at))), name(step.expected))
        << "tick at " << step.at.count() << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultOptions, LinkWatchScenario, ::testing::ValuesIn(kScenarios));

// The deadline moves with each event: 10 s from the start, then 3 + 10 = 13 s after the message.
// The probe goes out late, at 16 s, and the wait for an answer runs from that tick, giving 26 s
// and not 23 s.
TEST(LinkWatch, NextCheckFollowsTheDeadlineThatApplies) {
  LinkWatch watch(kStart);
  EXPECT_EQ(watch.next_check(), at(seconds(10)));
  watch.on_message(at(seconds(3)));
  EXPECT_EQ(watch.next_check(), at(seconds(13)));
  ASSERT_EQ(watch.on_tick(at(seconds(16))), Action::send_probe);
  EXPECT_EQ(watch.next_check(), at(seconds(26)));
  ASSERT_EQ(watch.on_tick(at(seconds(26))), Action::link_dead);
  // Once the link is dead no further check is due, and the largest time point stands for that.
  EXPECT_EQ(watch.next_check(), Clock::time_point::max());
}

// The flag is set by the tick that asks for a probe and cleared by on_message, which is not told
// what kind of message came.
TEST(LinkWatch, ProbeOutstandingUntilAnyMessage) {
  LinkWatch watch(kStart);
  EXPECT_FALSE(watch.probe_outstanding());
  ASSERT_EQ(watch.on_tick(at(seconds(10))), Action::send_probe);
  EXPECT_TRUE(watch.probe_outstanding());
  watch.on_message(at(seconds(11)));
  EXPECT_FALSE(watch.probe_outstanding());
}

TEST(LinkWatch, SilenceCountsFromTheLastMessage) {
  LinkWatch watch(kStart);
  EXPECT_EQ(watch.silent_for(at(seconds(4))), seconds(4));
  watch.on_message(at(seconds(5)));
  // 17.5 s less the message at 5 s.
  EXPECT_EQ(watch.silent_for(at(milliseconds(17'500))), milliseconds(12'500));
  // The probe does not end the silence; only the gateway can.
  ASSERT_EQ(watch.on_tick(at(seconds(15))), Action::send_probe);
  // Still counted from the message at 5 s, so 17 s; counting from the probe at 15 s would give 7
  // s.
  EXPECT_EQ(watch.silent_for(at(seconds(22))), seconds(17));
  // A moment before the last message gives zero, not a negative 4 s.
  EXPECT_EQ(watch.silent_for(at(seconds(1))), Clock::duration::zero());
}

// The two options differ in length, so mixing them up would show. Both limits are inclusive:
// nothing at 1,999 ms, the probe at 2,000 ms, nothing at 2,499 ms, dead at 2,000 + 500 = 2,500 ms.
TEST(LinkWatch, OwnOptions) {
  LinkWatch watch(kStart, {.idle_before_probe = seconds(2), .answer_within = milliseconds(500)});
  EXPECT_EQ(watch.on_tick(at(milliseconds(1'999))), Action::none);
  EXPECT_EQ(watch.on_tick(at(seconds(2))), Action::send_probe);
  EXPECT_EQ(watch.on_tick(at(milliseconds(2'499))), Action::none);
  EXPECT_EQ(watch.on_tick(at(milliseconds(2'500))), Action::link_dead);
}

}  // namespace
}  // namespace quelmir::ibkr
