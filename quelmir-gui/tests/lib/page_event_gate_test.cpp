/*
 * Checks a gate that queues event texts until open() hands them over in order and leaves it open.
 * A limit bounds the queue, and dropped() counts what was lost to it.
 */
#include "page_event_gate.hpp"

#include <gtest/gtest.h>

namespace quelmir::app {
namespace {

using Events = std::vector<std::string>;

TEST(PageEventGate, HoldsEverythingUntilThePageListensThenHandsItOverInOrder) {
  PageEventGate gate;
  EXPECT_FALSE(gate.is_open());
  EXPECT_FALSE(gate.hold({"status", "depth"}));
  EXPECT_FALSE(gate.hold({"trade 1"}));
  EXPECT_FALSE(gate.hold({}));
  EXPECT_EQ(gate.open(), (Events{"status", "depth", "trade 1"}));
  EXPECT_TRUE(gate.is_open());
  EXPECT_EQ(gate.open(), Events{}) << "what was handed over is not handed over again";
  EXPECT_EQ(gate.dropped(), 0u);
}

// With a limit of 3, "d" pushes out "a" and "e" pushes out "b"; only the first overflow returns
// true.
TEST(PageEventGate, APageThatNeverListensKeepsOnlyTheNewestAndSaysSoOnce) {
  PageEventGate gate(3);
  EXPECT_FALSE(gate.hold({"a", "b"}));
  EXPECT_TRUE(gate.hold({"c", "d"})) << "the first drop is reported";
  EXPECT_FALSE(gate.hold({"e"})) << "later drops are not reported again";
  EXPECT_EQ(gate.dropped(), 2u);
  EXPECT_EQ(gate.open(), (Events{"c", "d", "e"}));
}

}  // namespace
}  // namespace quelmir::app
