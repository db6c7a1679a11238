// What the page writes to its console, as the log shows it: the level of each console method,
// the page's target, and text that can neither break the line layout nor grow without bound.
#include "lib/page_console.hpp"

#include <gtest/gtest.h>

#include <quelmir/log/capture.hpp>
#include <string>
#include <vector>

namespace quelmir::app {
namespace {

using log::LogEntry;

TEST(PageConsole, EachMethodLogsAtItsLevelUnderThePageTarget) {
  struct Case {
    const char* method;
    std::vector<LogEntry> logged;
  };
  for (const Case& c : {
           Case{"error", {{"ERROR", "quelmir_gui::page", "init failed: boom"}}},
           Case{"warn", {{"WARN", "quelmir_gui::page", "init failed: boom"}}},
           Case{"info", {{"INFO", "quelmir_gui::page", "init failed: boom"}}},
           Case{"log", {{"INFO", "quelmir_gui::page", "init failed: boom"}}},
           Case{"trace", {{"INFO", "quelmir_gui::page", "init failed: boom"}}},
           // Below the log's threshold.
           Case{"debug", {}},
       }) {
    SCOPED_TRACE(c.method);
    log::LogCapture capture;
    log_page_console(c.method, "init failed: boom");
    EXPECT_EQ(capture.entries(), c.logged);
  }
}

TEST(PageConsole, TextIsDataOnOneLine) {
  struct Case {
    std::string text;
    std::string line;
  };
  for (const Case& c : {
           Case{"{} {:>99999} %s", "{} {:>99999} %s"},
           Case{"a\nZ  ERROR quelmir_gui: forged", "a\\nZ  ERROR quelmir_gui: forged"},
           Case{"tab\there\r\x1b[31m\x7f", "tab\\there\\r\\x1b[31m\\x7f"},
           Case{"caf\xC3\xA9 \xF0\x9F\x93\x88", "caf\xC3\xA9 \xF0\x9F\x93\x88"},
           // Bytes that start no whole UTF-8 sequence are shown, not passed on.
           Case{"bad \xC3 \xFF end", "bad \\xc3 \\xff end"},
           Case{std::string("nul\0in", 6), "nul\\x00in"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page_message_line(c.text), c.line);
  }
}

TEST(PageConsole, LongTextIsCutAtACharacterAndSaysHowMuchWasCut) {
  struct Case {
    std::string text;
    std::string kept;
    std::string note;
  };
  const std::string xs(kPageMessageLimit, 'x');
  const std::string two_byte = "\xC3\xA9";  // é
  std::string accents;
  for (std::size_t i = 0; i < kPageMessageLimit; ++i) accents += two_byte;
  for (const Case& c : {
           Case{xs, xs, ""},
           Case{xs + "y", xs, "\u2026 (1 bytes cut)"},
           Case{std::string(kPageMessageLimit * 50, 'z'), std::string(kPageMessageLimit, 'z'),
                "\u2026 (" + std::to_string(kPageMessageLimit * 49) + " bytes cut)"},
           // A character that would cross the limit goes whole into what is cut.
           Case{"x" + accents, "x" + accents.substr(0, kPageMessageLimit - 2),
                "\u2026 (" + std::to_string(kPageMessageLimit + 2) + " bytes cut)"},
           // An escape is not split either.
           Case{std::string(kPageMessageLimit - 1, 'x') + "\n",
                std::string(kPageMessageLimit - 1, 'x'), "\u2026 (1 bytes cut)"},
       }) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(page_message_line(c.text), c.kept + c.note);
  }
}

}  // namespace
}  // namespace quelmir::app
