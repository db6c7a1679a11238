/*
 * Checks the depth script parser on whole texts: readable rows, raw numeric wire rows, and lines
 * it must refuse. Results are compared as complete lists or complete messages, so a change of
 * wording or of a default field shows up here.
 */
#include "depth_script.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace quelmir::sim {

// The operation is printed as a number because a wire row can hold a code that has no name.
void PrintTo(const ScriptedRow& r, std::ostream* os) {
  *os << "{" << (r.side == Side::bid ? "bid" : "ask") << " #" << r.position << " op "
      << static_cast<int>(r.operation) << " " << r.price_cents << "c x " << r.size << " @"
      << r.exchange << "}";
}

namespace {

// The text also has a blank line, leading spaces, a CRLF ending and a last line with no newline. A
// delete names no row, so its price, size and exchange stay zero and empty.
TEST(DepthScript, ParsesInsertsUpdatesAndDeletesWithComments) {
  const auto parsed = parse_depth_script(
      "# a new best bid\n"
      "\n"
      "bid 0 insert 10.05 100 NSDQ\n"
      "  ask 3 update 10.10 250   # no exchange\n"
      "bid 2 delete\r\n"
      "ask 0 insert 0.07 0 IEX");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const DepthScript expected{
      {Side::bid, 0, Operation::insert, 1005, 100, "NSDQ"},
      {Side::ask, 3, Operation::update, 1010, 250, ""},
      {Side::bid, 2, Operation::remove, 0, 0, ""},
      {Side::ask, 0, Operation::insert, 7, 0, "IEX"},
  };
  EXPECT_EQ(*parsed, expected);
}

// Wire codes go through as written: side 1 is bid and 0 is ask, operation 0 is insert and 1 is
// update. Unknown codes parse without an error.
TEST(DepthScript, WireRowsCarryAnyCodesAndOnlyMeantOnesBuildTheList) {
  const auto parsed = parse_depth_script(
      "wire 1 0 1 10.05 100 NSDQ\n"
      "wire 1 0 7 10.05 100\n"
      "wire 9 0 0 10.05 100\n"
      "wire 0 2 0 10.10 -500 ARCA\n");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const DepthScript expected{
      {Side::bid, 0, Operation::update, 1005, 100, "NSDQ"},
      {Side::bid, 0, static_cast<Operation>(7), 1005, 100, ""},
      {static_cast<Side>(9), 0, Operation::insert, 1005, 100, ""},
      {Side::ask, 2, Operation::insert, 1010, -500, "ARCA"},
  };
  EXPECT_EQ(*parsed, expected);
  std::vector<bool> meant;
  for (const auto& row : *parsed) meant.push_back(broker_can_mean(row.change()));
  // Each refused row has one fault: operation 7, side 9, size -500.
  EXPECT_EQ(meant, (std::vector<bool>{true, false, false, false}));
}

TEST(DepthScript, ErrorsNameTheLineAndTheFault) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"offer 0 insert 10 100", "line 1: 'offer' is not a side (bid or ask) or 'wire'"},
      {"wire 1 0 insert 10 100",
       "line 1: a wire row is SIDE POSITION OPERATION PRICE SIZE "
       "[EXCHANGE], in numbers"},
      {"bid -1 insert 10 100", "line 1: '-1' is not a row position"},
      {"# c\nbid 0 move 10 100", "line 2: unknown operation 'move' (insert, update or delete)"},
      {"bid 0 insert ten 100", "line 1: 'ten' is not a price"},
      {"bid 0 insert 10 -5", "line 1: '-5' is not a size"},
      {"bid 0 delete 10", "line 1: unexpected '10' after 'delete'"},
      {"bid 0 insert 10 100 NSDQ extra", "line 1: unexpected 'extra' after the exchange"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_depth_script(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

}  // namespace
}  // namespace quelmir::sim
