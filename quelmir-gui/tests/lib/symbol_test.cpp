/*
 * Checks normalize_symbol against a table of typed symbols: white space, as Unicode defines it, is
 * cut from both ends only, and letters take their full upper case, which may add letters.
 */
#include "symbol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelmir::app {
namespace {

struct Case {
  const char* name;
  std::string typed;
  std::string normalized;
};

TEST(NormalizeSymbol, TrimsUnicodeWhiteSpaceAndUpperCasesFully) {
  const Case cases[] = {
      {"blanks and lower case", "  aapl  ", "AAPL"},
      {"ASCII control white space", "\t\n\r\v\f abat\t", "ABAT"},
      {"no-break and ideographic space", "\u00A0msft\u3000", "MSFT"},
      {"next line and line separator", "\u0085abat\u2028", "ABAT"},
      {"inner blank kept", " brk b ", "BRK B"},
      {"punctuation kept", "brk.b", "BRK.B"},
      {"a future's slash kept", " /es ", "/ES"},
      {"a future's local symbol", "/esh7", "/ESH7"},
      {"a future's month after its blank", "/es 202703", "/ES 202703"},
      {"zero-width space is not white space", "\u200Baapl", "\u200BAAPL"},
      {"sharp s grows to SS", "straße", "STRASSE"},
      {"ligature splits", "\uFB01nd", "FIND"},
      {"accented letter", "société", "SOCIÉTÉ"},
      {"already canonical", "AAPL", "AAPL"},
      {"only blanks", " \t\u3000 ", ""},
      {"nothing", "", ""},
      {"invalid UTF-8 gets ASCII treatment", " ab\xff ", "AB\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_symbol(c.typed), c.normalized);
  }
}

}  // namespace
}  // namespace quelmir::app
