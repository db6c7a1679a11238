/*
 * Checks the readers of the simulator's fault settings: scenario text, a halt plan given as one
 * short string, and a scenario file on disk. The readers return either a parsed value or an error,
 * and the tests compare whole event lists and, for bad scenario lines, the exact message. A change
 * to the wording, the numbering of lines or the accepted words therefore shows up here.
 */
#include "scenario.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "halt.hpp"

namespace quelmir::sim {

// gtest finds this by argument-dependent lookup when a comparison fails, so it has to stay in the
// namespace of ScenarioEvent; inside the unnamed namespace below it would not be found. The casts
// are there because scoped enums have no stream output.
void PrintTo(const ScenarioEvent& e, std::ostream* os) {
  *os << "{after " << e.after << " scope " << static_cast<int>(e.scope) << " action "
      << static_cast<int>(e.action) << " code " << e.code << " text '" << e.text << "' line "
      << e.line << " seconds " << e.seconds << "}";
}

namespace {

// The input also mixes in an indented line, extra spaces before a text, a trailing comment, a CRLF
// ending and a last line without a newline. None of them may leak into the parsed texts.
TEST(Scenario, ParsesEveryKindOfLineWithCommentsAndBlankLines) {
  const auto parsed = parse_scenario(
      "# a reset in the middle of the stream\n"
      "\n"
      "after 20 depth error 317 Market depth data has been RESET. Please empty deep book.\n"
      "  after 5 depth notice 2152   Exchanges - Depth: IEX  # trailing comment\n"
      "after 0 trades error 10190\n"
      "after 100 messages drop\r\n"
      "after 7 messages malformed\n"
      "after 8 messages oversized\n"
      "after 9 messages stall\n"
      "after 50 messages broker 1100\n"
      "after 20 depth broker 2103 Market data farm connection is broken:usfarm\n"
      "after 3 trades broker 1102\n"
      "after 12 messages silence\n"
      "after 40 depth silence\n"
      "after 60 messages restart 5\n"
      "after 2 trades restart 30\n"
      "after 4 trades halt volatility 10\n"
      "after 0 depth halt general 2");
  // The message is streamed only when the assertion fails, so error() is not called on a good
  // result.
  ASSERT_TRUE(parsed) << parsed.error().message;
  const Scenario expected{
      {20, ScenarioScope::depth, ScenarioAction::error, 317,
       "Market depth data has been RESET. Please empty deep book.", 3},
      {5, ScenarioScope::depth, ScenarioAction::notice, 2152, "Exchanges - Depth: IEX", 4},
      {0, ScenarioScope::trades, ScenarioAction::error, 10190, "", 5},
      {100, ScenarioScope::messages, ScenarioAction::drop, 0, "", 6},
      {7, ScenarioScope::messages, ScenarioAction::malformed, 0, "", 7},
      {8, ScenarioScope::messages, ScenarioAction::oversized, 0, "", 8},
      {9, ScenarioScope::messages, ScenarioAction::stall, 0, "", 9},
      {50, ScenarioScope::messages, ScenarioAction::broker, 1100, "", 10},
      {20, ScenarioScope::depth, ScenarioAction::broker, 2103,
       "Market data farm connection is broken:usfarm", 11},
      {3, ScenarioScope::trades, ScenarioAction::broker, 1102, "", 12},
      {12, ScenarioScope::messages, ScenarioAction::silence, 0, "", 13},
      {40, ScenarioScope::depth, ScenarioAction::silence, 0, "", 14},
      {60, ScenarioScope::messages, ScenarioAction::restart, 0, "", 15, 5},
      {2, ScenarioScope::trades, ScenarioAction::restart, 0, "", 16, 30},
      {4, ScenarioScope::trades, ScenarioAction::halt, 2, "", 17, 10},
      {0, ScenarioScope::depth, ScenarioAction::halt, 1, "", 18, 2},
  };
  EXPECT_EQ(*parsed, expected);
}

// Nothing to do is a valid scenario, not an error: no text, bare newlines, and comments with a
// line of spaces all give an empty list.
TEST(Scenario, EmptyTextIsAnEmptyScenario) {
  for (const auto* text : {"", "\n\n", "# nothing\n   \n"}) {
    const auto parsed = parse_scenario(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(parsed->empty());
  }
}

// One faulty line and the complete message expected for it.
struct BadLine {
  const char* text;
  const char* error;
};

class ScenarioErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScenarioErrors, NameTheLineAndTheFault) {
  const auto parsed =
      parse_scenario(std::string("# ok\nafter 1 messages drop\n") + GetParam().text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, GetParam().error);
}

// The words allowed depend on the scope: notice is for depth alone, halt needs depth or trades,
// and the messages scope takes neither error nor notice. An empty '' in a message means that the
// word was missing. Seconds are whole and at least 1, so 0 and 2.5 are refused for a restart. A
// count of 0 is fine for a stream, but not for a broker message in the messages scope, which has
// to follow the server hello.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioErrors,
    ::testing::Values(
        BadLine{"before 3 messages drop", "line 3: expected 'after N depth|trades|messages ...'"},
        BadLine{"after x messages drop", "line 3: 'x' is not a message count"},
        BadLine{"after -2 messages drop", "line 3: '-2' is not a message count"},
        BadLine{"after 3 quotes drop",
                "line 3: unknown scope 'quotes' (depth, trades or messages)"},
        BadLine{"after 3 messages explode",
                "line 3: unknown action 'explode' (messages: drop, malformed, oversized, stall, "
                "broker, silence, restart)"},
        BadLine{"after 3 messages drop now", "line 3: unexpected 'now' after 'drop'"},
        BadLine{"after 3 trades notice 2104 x",
                "line 3: unknown action 'notice' (error, halt, broker, silence or restart)"},
        BadLine{"after 3 depth warn 2104",
                "line 3: unknown action 'warn' (notice, error, halt, broker, silence or restart)"},
        BadLine{"after 3 messages error 1100",
                "line 3: unknown action 'error' (messages: drop, malformed, oversized, stall, "
                "broker, silence, restart)"},
        BadLine{"after 3 depth error", "line 3: '' is not an error code"},
        BadLine{"after 3 depth error 31x7", "line 3: '31x7' is not an error code"},
        BadLine{"after 3 depth notice 317 reset", "line 3: notice code 317 is outside 2100..2199"},
        BadLine{"after 3 messages broker", "line 3: '' is not an error code"},
        BadLine{"after 0 messages broker 2104",
                "line 3: a broker message cannot come before the server hello (N of 1 or more)"},
        BadLine{"after 3 depth broker lost", "line 3: 'lost' is not an error code"},
        BadLine{"after 3 messages silence please", "line 3: unexpected 'please' after 'silence'"},
        BadLine{"after 3 messages restart", "line 3: '' is not a number of seconds"},
        BadLine{"after 3 messages restart 0", "line 3: '0' is not a number of seconds"},
        BadLine{"after 3 messages restart 2.5", "line 3: '2.5' is not a number of seconds"},
        BadLine{"after 3 trades restart 5 now", "line 3: unexpected 'now' after 'restart'"},
        // a halt needs a stream's symbol, a kind and a length
        BadLine{"after 3 messages halt general 5",
                "line 3: unknown action 'halt' (messages: drop, malformed, oversized, stall, "
                "broker, silence, restart)"},
        BadLine{"after 3 trades halt luld 5",
                "line 3: unknown halt 'luld' (general or volatility)"},
        BadLine{"after 3 depth halt general", "line 3: '' is not a number of seconds"},
        BadLine{"after 3 depth halt general 0", "line 3: '0' is not a number of seconds"}));

// A plan is two times in seconds and an optional kind, separated by commas; without a kind the
// halt is general. Unlike a scenario's restart, fractions are accepted here: 2.5 becomes 2500 ms.
TEST(HaltPlan, ReadsTheTimesAndTheKindAndNamesWhatItCannotRead) {
  using namespace std::chrono_literals;
  const auto plan = parse_halt_plan("2.5,30");
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(*plan, (HaltPlan{2500ms, 30s, HaltKind::general}));
  // The first time may be 0, while the second may not: "10,0" is among the refused inputs below.
  const auto volatility = parse_halt_plan("0,5,volatility");
  ASSERT_TRUE(volatility) << volatility.error().message;
  EXPECT_EQ(*volatility, (HaltPlan{0s, 5s, HaltKind::volatility}));
  // A trailing comma is refused too: in "1,5," the kind is present but empty, which does not count
  // as left out.
  for (const char* bad : {"", "10", "10,", ",5", "10,0", "-1,5", "x,5", "1,5,luld", "1,5,"}) {
    // Adds the input to a failure report, which would otherwise not say which string was accepted.
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_halt_plan(bad));
  }
}

// A file that cannot be read is an error naming the path, not an empty scenario, so a mistyped
// path cannot pass for a run without faults.
TEST(Scenario, LoadingAMissingFileSaysWhichFile) {
  const auto loaded = load_scenario("/nonexistent/scenario.txt");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "cannot read scenario file /nonexistent/scenario.txt");
}

}  // namespace
}  // namespace quelmir::sim
