#include "scenario.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace quelmir::sim {

void PrintTo(const ScenarioEvent& e, std::ostream* os) {
  *os << "{after " << e.after << " scope " << static_cast<int>(e.scope) << " action "
      << static_cast<int>(e.action) << " code " << e.code << " text '" << e.text << "' line "
      << e.line << "}";
}

namespace {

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
      "after 9 messages stall");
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
  };
  EXPECT_EQ(*parsed, expected);
}

TEST(Scenario, EmptyTextIsAnEmptyScenario) {
  for (const auto* text : {"", "\n\n", "# nothing\n   \n"}) {
    const auto parsed = parse_scenario(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(parsed->empty());
  }
}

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

INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioErrors,
    ::testing::Values(
        BadLine{"before 3 messages drop", "line 3: expected 'after N depth|trades|messages ...'"},
        BadLine{"after x messages drop", "line 3: 'x' is not a message count"},
        BadLine{"after -2 messages drop", "line 3: '-2' is not a message count"},
        BadLine{"after 3 quotes drop",
                "line 3: unknown scope 'quotes' (depth, trades or messages)"},
        BadLine{"after 3 messages explode",
                "line 3: unknown action 'explode' (messages: drop, malformed, oversized, stall)"},
        BadLine{"after 3 messages drop now", "line 3: unexpected 'now' after 'drop'"},
        BadLine{"after 3 trades notice 2104 x", "line 3: unknown action 'notice' (error)"},
        BadLine{"after 3 depth warn 2104", "line 3: unknown action 'warn' (notice or error)"},
        BadLine{"after 3 depth error", "line 3: '' is not an error code"},
        BadLine{"after 3 depth error 31x7", "line 3: '31x7' is not an error code"},
        BadLine{"after 3 depth notice 317 reset",
                "line 3: notice code 317 is outside 2100..2199"}));

TEST(Scenario, LoadingAMissingFileSaysWhichFile) {
  const auto loaded = load_scenario("/nonexistent/scenario.txt");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "cannot read scenario file /nonexistent/scenario.txt");
}

}  // namespace
}  // namespace quelmir::sim
