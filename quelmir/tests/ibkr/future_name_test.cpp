/*
 * Checks parse_instrument_name() against two tables: texts it must accept, each with the name
 * expected, and texts it must refuse with a message. A leading slash is what makes a name a
 * future's.
 */
#include "quelmir/ibkr/future_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelmir::ibkr {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not search the unnamed
// namespace below.
void PrintTo(const InstrumentName& name, std::ostream* out) {
  if (const auto* stock = std::get_if<StockName>(&name)) {
    *out << "stock " << stock->symbol;
  } else {
    // std::get throws for any other alternative, so a new kind of name needs its own branch.
    const auto& future = std::get<FutureName>(name);
    *out << "future root=" << future.root << " month=" << future.month
         << " local_symbol=" << future.local_symbol;
  }
}

namespace {

// The digits at the end decide: /6EM27 gives root 6E and month 202706, while /MESU7 has one digit,
// which leaves the decade open, and stays whole as the local symbol with an empty month.
TEST(ParseInstrumentName, ReadsEachFormOfAName) {
  const struct {
    const char* text;
    InstrumentName name;
  } cases[] = {
      {"AAPL", StockName{"AAPL"}},
      {"ES", StockName{"ES"}},  // without the slash a stock, as it always was
      {"BRK B", StockName{"BRK B"}},
      {"/ES", FutureName{"ES", "", ""}},
      {"/ESH7", FutureName{"ES", "", "ESH7"}},
      {"/ESH27", FutureName{"ES", "202703", ""}},
      {"/ESZ30", FutureName{"ES", "203012", ""}},
      {"/CLF8", FutureName{"CL", "", "CLF8"}},
      {"/ES 202703", FutureName{"ES", "202703", ""}},
      {"/ES 202612", FutureName{"ES", "202612", ""}},
      // Roots of digits and letters, ending in a month code or not.
      {"/6E", FutureName{"6E", "", ""}},
      {"/M2K", FutureName{"M2K", "", ""}},
      {"/MES", FutureName{"MES", "", ""}},
      {"/ZN", FutureName{"ZN", "", ""}},
      {"/MESU7", FutureName{"MES", "", "MESU7"}},
      {"/6EM27", FutureName{"6E", "202706", ""}},
      {"/M2K 202709", FutureName{"M2K", "202709", ""}},
      {"/Z", FutureName{"Z", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_instrument_name(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(*parsed, c.name);
  }
}

TEST(ParseInstrumentName, RefusesWhatNamesNoFutureWithTextTheStatusCanShow) {
  for (const char* text :
       {"/", "/ES 2027", "/ES 202713", "/ES 202700", "/E S", "//ES", "/ES 202703 X", "/ES-1",
        "/ES.", "/ESXYZ", "/ES  202703", "/ES ", "/ÉS", "/ES 20270A"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_instrument_name(text);
    ASSERT_FALSE(parsed);
    // rfind at position 0 tests for a prefix: the message must open by quoting the refused text
    // and may go on freely.
    EXPECT_EQ(parsed.error().message.rfind(std::string("Not a future's name: ") + text, 0), 0u)
        << parsed.error().message;
  }
}

}  // namespace
}  // namespace quelmir::ibkr
