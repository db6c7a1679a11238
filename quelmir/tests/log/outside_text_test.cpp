// Outside text in a log line: whatever the gateway or the page sends, the record stays one line,
// the terminal gets no escape sequence from it, and a huge text costs a bounded line.
#include "quelmir/log/outside_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quelmir::log {
namespace {

TEST(OutsideText, ControlsAreEscapedAndOtherTextKept) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : {
           Case{"Apple Inc. {} %s", "Apple Inc. {} %s"},
           Case{"A\n2026-12-17T10:00:00Z ERROR quelmir::ibkr: forged",
                "A\\n2026-12-17T10:00:00Z ERROR quelmir::ibkr: forged"},
           Case{"over\rwritten", "over\\rwritten"},
           Case{"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
           Case{std::string("nul\0tab\tbs\x08 del\x7f", 16), "nul\\x00tab\\tbs\\x08 del\\x7f"},
           // C1 controls as UTF-8 characters (CSI, NEL); U+00A0 is no control.
           Case{"\xC2\x9B"
                "2J \xC2\x85 \xC2\xA0",
                "\\u009b2J \\u0085 \xC2\xA0"},
           Case{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88",
                "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88"},
           // Bytes that form no character: stray continuation, lone lead, overlong, surrogate,
           // above U+10FFFF, a sequence cut by the end.
           Case{"\x9B \xC3 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82",
                "\\x9b \\xc3 \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x82"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outside_text(c.text), c.shown);
  }
}

TEST(OutsideText, LongTextIsCutWholeCharactersFirstAndSaysHowMuch) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string shown;
  };
  const std::string sixteen_mib(16 * 1024 * 1024, 'n');
  for (const Case& c : {
           Case{"abcdef", 6, "abcdef"},
           Case{"abcdefg", 6, "abcdef\u2026 (1 bytes cut)"},
           // Neither a character nor an escape is split at the limit.
           Case{"abcd\xC3\xA9", 5, "abcd\u2026 (2 bytes cut)"},
           Case{"abc\ndef", 4, "abc\u2026 (4 bytes cut)"},
           Case{sixteen_mib, kOutsideTextLimit,
                std::string(kOutsideTextLimit, 'n') + "\u2026 (" +
                    std::to_string(sixteen_mib.size() - kOutsideTextLimit) + " bytes cut)"},
       }) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(outside_text(c.text, c.limit), c.shown);
  }
}

}  // namespace
}  // namespace quelmir::log
