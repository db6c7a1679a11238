/*
 * Checks how GatewayHealth turns broker codes, link silence and arriving data into a live or stale
 * view, and what it tells its caller after an event. Two tables drive two suites, both sending
 * events through apply() into a fresh object: one compares the view left at the end, the other the
 * reaction to a single last event. Several causes can stand at once, and the view names the
 * gravest: silence, then unreachable servers, then a competing session, then a broken farm.
 */
#include "quelmir/ibkr/gateway_health.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quelmir::ibkr {

// This printer and the next stay outside the unnamed namespace because GoogleTest looks them up in
// the namespace of the type printed; those for the case structs sit inside it, beside their types.
void PrintTo(const GatewayHealthView& view, std::ostream* os) {
  *os << (view.kind == HealthKind::live ? "live" : "stale") << " \"" << view.reason << '"';
}

void PrintTo(const GatewayHealth::Reaction& r, std::ostream* os) {
  *os << "{changed " << r.changed << ", resubscribe " << r.resubscribe << '}';
}

namespace {

// What the health hears: a broker code, the link watch's verdicts, or a row of the feed.
struct Event {
  enum Kind { code, silent, alive, data } kind;
  // Read only when kind is `code`; the other events leave it at 0.
  std::int32_t broker_code = 0;
};

Event code(std::int32_t c) {
  return {Event::code, c};
}
const Event kSilent{Event::silent};
const Event kAlive{Event::alive};
const Event kData{Event::data};

GatewayHealth::Reaction apply(GatewayHealth& health, const Event& e) {
  switch (e.kind) {
    case Event::code:
      return health.on_broker_code(e.broker_code);
    case Event::silent:
      return health.on_link_silent();
    case Event::alive:
      return health.on_link_alive();
    case Event::data:
      return health.on_data();
  }
  // Every enumerator returns inside the switch, so this serves only a kind that has no case there.
  return {};
}

// The tables take a default-constructed view as the live one, so changing that default changes
// what these rows expect.
GatewayHealthView live() {
  return {};
}
GatewayHealthView stale(std::string reason) {
  return {HealthKind::stale, std::move(reason)};
}

struct ViewCase {
  std::string name;
  std::vector<Event> events;
  GatewayHealthView expected;
};

void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.name;
}

// Each cause has its own remedy: 1101 or 1102 ends 1100, 2104 ends 2103, 2106 ends 2105, 2158 ends
// 2157, and a row of data ends 10197. In the closing rows 2103, 10197, 1100 and silence all stand.
// kAlive uncovers 1100, then 1102 uncovers 10197, kData uncovers 2103, and 2104 leaves the view
// live.
const ViewCase kViewCases[] = {
    {"fresh", {}, live()},
    {"servers unreachable", {code(1100)}, stale("IB servers unreachable (1100)")},
    {"servers back, data lost", {code(1100), code(1101)}, live()},
    {"servers back, data kept", {code(1100), code(1102)}, live()},
    {"market data farm", {code(2103)}, stale("market data farm broken (2103)")},
    {"historical farm", {code(2105)}, stale("historical data farm broken (2105)")},
    {"sec-def farm", {code(2157)}, stale("security definition farm broken (2157)")},
    {"market data farm OK", {code(2103), code(2104)}, live()},
    {"historical farm OK", {code(2105), code(2106)}, live()},
    {"sec-def farm OK", {code(2157), code(2158)}, live()},
    {"another farm's OK",
     {code(2103), code(2106), code(2158)},
     stale("market data farm broken (2103)")},
    {"farms inactive but on demand", {code(2107), code(2108)}, live()},
    {"inactive does not mend broken",
     {code(2103), code(2107), code(2108)},
     stale("market data farm broken (2103)")},
    {"competing session", {code(10197)}, stale("competing live session (10197)")},
    {"data after competing session", {code(10197), kData}, live()},
    {"servers back do not end a competing session",
     {code(10197), code(1100), code(1101)},
     stale("competing live session (10197)")},
    {"data does not bring servers back",
     {code(1100), kData},
     stale("IB servers unreachable (1100)")},
    {"data does not mend a farm", {code(2103), kData}, stale("market data farm broken (2103)")},
    // The page counts the seconds of silence itself: a count here would stand still.
    {"silence", {kSilent}, stale("no data from the gateway")},
    {"link alive again", {kSilent, kAlive}, live()},
    {"alive clears only the silence",
     {code(1100), kSilent, kAlive},
     stale("IB servers unreachable (1100)")},
    {"codes that say nothing about health",
     {code(200), code(354), code(2119), code(0), code(-1), code(2104)},
     live()},
    {"unknown code keeps a cause", {code(1100), code(162)}, stale("IB servers unreachable (1100)")},
    {"two farms: market data first",
     {code(2157), code(2103)},
     stale("market data farm broken (2103)")},
    {"two farms, market data mended",
     {code(2157), code(2103), code(2104)},
     stale("security definition farm broken (2157)")},
    // Causes peel off in order of importance; the feed is live only when the last one goes.
    {"all causes",
     {code(2103), code(10197), code(1100), kSilent},
     stale("no data from the gateway")},
    {"all but silence",
     {code(2103), code(10197), code(1100), kSilent, kAlive},
     stale("IB servers unreachable (1100)")},
    {"farm and session left",
     {code(2103), code(10197), code(1100), kSilent, kAlive, code(1102)},
     stale("competing live session (10197)")},
    {"farm left",
     {code(2103), code(10197), code(1100), kSilent, kAlive, code(1102), kData},
     stale("market data farm broken (2103)")},
    {"nothing left",
     {code(2103), code(10197), code(1100), kSilent, kAlive, code(1102), kData, code(2104)},
     live()},
};

class GatewayHealthCauses : public ::testing::TestWithParam<ViewCase> {};

TEST_P(GatewayHealthCauses, AfterEvents) {
  GatewayHealth health;
  // Reactions are dropped here, since only the view after the last event counts.
  for (const auto& e : GetParam().events) (void)apply(health, e);
  EXPECT_EQ(health.view(), GetParam().expected);
}

// With no name generator the cases are numbered by their place in the table, so a row inserted in
// the middle renumbers those after it; the printed parameter carries the readable name.
INSTANTIATE_TEST_SUITE_P(Causes, GatewayHealthCauses, ::testing::ValuesIn(kViewCases));

// `before` sets up the causes already standing, and `expected` is the answer to `event` alone, in
// the order changed, resubscribe.
struct ReactionCase {
  std::string name;
  std::vector<Event> before;
  Event event;
  GatewayHealth::Reaction expected;
};

void PrintTo(const ReactionCase& c, std::ostream* os) {
  *os << c.name;
}

// `changed` follows the view shown, not the causes held: 2103 behind 1100 gives false because the
// reason stays the same, and 1102 after both gives true, as the view stays stale but now names the
// farm. `resubscribe` is true only in the rows for 1101, even when no 1100 came first and the view
// was live all along.
const ReactionCase kReactionCases[] = {
    {"goes stale", {}, code(1100), {true, false}},
    {"already stale for that cause", {code(1100)}, code(1100), {false, false}},
    {"back with data lost", {code(1100)}, code(1101), {true, true}},
    {"data lost even unannounced", {}, code(1101), {false, true}},
    {"back with data kept", {code(1100)}, code(1102), {true, false}},
    {"a lesser cause behind a greater one", {code(1100)}, code(2103), {false, false}},
    {"the greater cause goes, the lesser shows",
     {code(1100), code(2103)},
     code(1102),
     {true, false}},
    {"silence told again", {kSilent}, kSilent, {false, false}},
    {"OK for a farm that was fine", {}, code(2104), {false, false}},
    {"alive when never silent", {}, kAlive, {false, false}},
    {"data without a competing session", {}, kData, {false, false}},
    {"data ends a competing session", {code(10197)}, kData, {true, false}},
};

class GatewayHealthReaction : public ::testing::TestWithParam<ReactionCase> {};

TEST_P(GatewayHealthReaction, ToOneEvent) {
  GatewayHealth health;
  for (const auto& e : GetParam().before) (void)apply(health, e);
  // EXPECT_EQ evaluates its arguments once, so the event reaches `health` a single time; a second
  // call could answer differently, as a repeated 1100 no longer changes anything.
  EXPECT_EQ(apply(health, GetParam().event), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, GatewayHealthReaction, ::testing::ValuesIn(kReactionCases));

}  // namespace
}  // namespace quelmir::ibkr
