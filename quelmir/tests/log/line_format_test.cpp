/*
 * Pins the exact text of a log line, in plain and coloured form, by formatting hand-built records
 * with fixed times. A helper builds the record and returns the formatted bytes, and the tests
 * compare them whole, so spacing, escape codes and the final newline all count.
 */
#include "line_format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quelmir::log::detail {
namespace {

using namespace std::chrono;

// The default time gives the 02:45:41.123456 seen in the expected lines. The record also carries a
// source location, which must not appear in the output.
std::string line(spdlog::level::level_enum level, bool colour,
                 sys_time<microseconds> time = sys_days{year{2026} / 12 / 15} + 2h + 45min + 41s +
                                               123456us) {
  // The cast converts microseconds to the tick of spdlog's clock, which the record's constructor
  // takes.
  const spdlog::details::log_msg record(time_point_cast<spdlog::log_clock::duration>(time),
                                        spdlog::source_loc{"file.cpp", 7, "function"},
                                        "quelmir_gui", level, "message");
  spdlog::memory_buf_t out;
  format_line(record, colour, out);
  return fmt::to_string(out);
}

// Level names are right-aligned to five characters, so INFO and WARN get an extra space in front.
// Critical has no name of its own and prints as ERROR.
TEST(LineFormat, PlainLayout) {
  const struct {
    spdlog::level::level_enum level;
    const char* expected;
  } cases[] = {
      {spdlog::level::trace, "2026-12-15T02:45:41.123456Z TRACE quelmir_gui: message\n"},
      {spdlog::level::debug, "2026-12-15T02:45:41.123456Z DEBUG quelmir_gui: message\n"},
      {spdlog::level::info, "2026-12-15T02:45:41.123456Z  INFO quelmir_gui: message\n"},
      {spdlog::level::warn, "2026-12-15T02:45:41.123456Z  WARN quelmir_gui: message\n"},
      {spdlog::level::err, "2026-12-15T02:45:41.123456Z ERROR quelmir_gui: message\n"},
      {spdlog::level::critical, "2026-12-15T02:45:41.123456Z ERROR quelmir_gui: message\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(line(c.level, false), c.expected);
  }
}

// Code 2 dims the timestamp and the target with its colon, and code 0 resets after each part. The
// level colours are 35 magenta, 34 blue, 32 green, 33 yellow and 31 red. The padding space of INFO
// and WARN lies inside the colour, and the message itself has none.
TEST(LineFormat, ColouredLayoutDimsTimestampAndTarget) {
  const struct {
    spdlog::level::level_enum level;
    const char* expected;
  } cases[] = {
      {spdlog::level::trace,
       "\x1b[2m2026-12-15T02:45:41.123456Z\x1b[0m \x1b[35mTRACE\x1b[0m \x1b[2mquelmir_gui:\x1b[0m "
       "message\n"},
      {spdlog::level::debug,
       "\x1b[2m2026-12-15T02:45:41.123456Z\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[2mquelmir_gui:\x1b[0m "
       "message\n"},
      {spdlog::level::info,
       "\x1b[2m2026-12-15T02:45:41.123456Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mquelmir_gui:\x1b[0m "
       "message\n"},
      {spdlog::level::warn,
       "\x1b[2m2026-12-15T02:45:41.123456Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mquelmir_gui:\x1b[0m "
       "message\n"},
      {spdlog::level::err,
       "\x1b[2m2026-12-15T02:45:41.123456Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mquelmir_gui:\x1b[0m "
       "message\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(line(c.level, true), c.expected);
  }
}

// The epoch shows that a zero fraction still prints six digits. The last microsecond of a leap day
// shows that the fraction is not rounded up into the next second, which would change the date.
TEST(LineFormat, TimestampIsUtcWithSixFractionDigits) {
  EXPECT_EQ(line(spdlog::level::info, false, sys_days{year{1970} / 1 / 1}),
            "1970-01-01T00:00:00.000000Z  INFO quelmir_gui: message\n");
  EXPECT_EQ(line(spdlog::level::info, false,
                 sys_days{year{2024} / 2 / 29} + 23h + 59min + 59s + 999999us),
            "2024-02-29T23:59:59.999999Z  INFO quelmir_gui: message\n");
}

}  // namespace
}  // namespace quelmir::log::detail
