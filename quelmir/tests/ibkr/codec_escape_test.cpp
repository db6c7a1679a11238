#include <gtest/gtest.h>

#include <vector>

#include "codec_test_support.hpp"
#include "quelmir/ibkr/codec/escape.hpp"

namespace quelmir::ibkr::codec {
namespace {

using testing::readable;

TEST(Escape, DecodesUnicodeEscapesIntoUtf8) {
  struct Case {
    std::string wire;
    std::string text;
  };
  // A surrogate pair is joined before encoding: d83d and de00 give 0x10000 + 0xF400 + 0x200 =
  // U+1F600, four bytes in UTF-8. A surrogate without its partner becomes one U+FFFD and does not
  // swallow the escape after it.
  const Case cases[] = {
      {"APPLE INC", "APPLE INC"},
      {"NESTL\\u00c9 SA", "NESTL\xc3\x89 SA"},
      {"\\u00E9t\\u00e9", "\xc3\xa9t\xc3\xa9"},
      {"\\u20ac", "\xe2\x82\xac"},
      {"\\ud83d\\ude00 grin", "\xf0\x9f\x98\x80 grin"},  // surrogate pair
      {"\\ud83d alone", "\xef\xbf\xbd alone"},           // lone high surrogate
      {"\\ude00", "\xef\xbf\xbd"},                       // lone low surrogate
      {"\\ud83d\\u0041",
       "\xef\xbf\xbd"
       "A"},                                 // high surrogate, then no low one
      {"C:\\path \\u12", "C:\\path \\u12"},  // not an escape: kept
      {"\\uzzzz", "\\uzzzz"},
      {"\\u0000x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(readable(unescape_unicode(c.wire)), readable(c.text));
  }
}

TEST(Escape, ReplacesInvalidUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The number of replacements matters: a sequence that began validly and broke off, such as E2 82
  // before "A", yields one U+FFFD, while bytes that can form no valid sequence yield one each, so
  // C0 AF gives two.
  const Case cases[] = {
      {"ok", "ok"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", "\xef\xbf\xbd"},  // truncated at the end
      {"\xe2\x82"
       "A",
       "\xef\xbf\xbd"
       "A"},                                                     // truncated mid-sequence
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // encoded surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(readable(c.bytes));
    EXPECT_EQ(readable(sanitize_utf8(c.bytes)), readable(c.text));
    // These inputs hold no escapes, so unescaping has to repair bad bytes by the same rules.
    EXPECT_EQ(readable(unescape_unicode(c.bytes)), readable(c.text));
  }
}

TEST(Escape, EscapesNonAsciiTheWayTheServerDoes) {
  EXPECT_EQ(escape_unicode("APPLE INC"), "APPLE INC");
  EXPECT_EQ(escape_unicode("NESTL\xc3\x89"), "NESTL\\u00c9");
  EXPECT_EQ(escape_unicode("\xf0\x9f\x98\x80"), "\\ud83d\\ude00");
  EXPECT_EQ(escape_unicode("a\xff"), "a\\ufffd");
  EXPECT_EQ(escape_unicode(std::string("a\0b", 3)), "a\\u0000b");
  // A backslash before "u" is itself escaped, or the reader would turn the literal text into "A".
  // The backslash before "path" cannot be mistaken and stays.
  EXPECT_EQ(escape_unicode("C:\\path \\u0041"), "C:\\path \\u005cu0041");
  for (const std::string& text :
       std::vector<std::string>{"Soci\xc3\xa9t\xc3\xa9 G\xc3\xa9n\xc3\xa9rale", "\xe2\x82\xac 5",
                                "\xf0\x9f\x98\x80\xf0\x9f\x98\x81", "plain", "a \\u0041 b",
                                std::string("nul\0inside", 11)}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(unescape_unicode(escape_unicode(text)), text);
  }
}

}  // namespace
}  // namespace quelmir::ibkr::codec
