// Texts cut to a number of characters for the page: never a character split, the ellipsis
// counted in the limit, invalid bytes counted as one character each.
#include <gtest/gtest.h>

#include <string>

#include "quelmir/text/utf8.hpp"

namespace quelmir::text {
namespace {

TEST(CutToCharacters, KeepsShortTextsAndCutsLongOnesAtACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += e_acute;
  for (const Case& c : {
           Case{"", 4, ""},
           Case{"abcd", 4, "abcd"},
           Case{"abcde", 4, "abc\u2026"},
           Case{"ab", 1, "\u2026"},
           Case{accents, 256, accents.substr(0, 255 * 2) + "\u2026"},
           Case{"\xF0\x9F\x93\x88\xF0\x9F\x93\x88\xF0\x9F\x93\x88", 2, "\xF0\x9F\x93\x88\u2026"},
           // A byte that starts no character counts as one and is never joined to the next.
           Case{"\xFF\xFF\xC3\xA9z", 3, "\xFF\xFF\u2026"},
           Case{"\xFF\xFF\xC3\xA9", 3, "\xFF\xFF\xC3\xA9"},
       }) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(cut_to_characters(c.text, c.limit), c.cut);
  }
}

}  // namespace
}  // namespace quelmir::text
