/*
 * Checks what the log facility really writes to standard output, by running the probe as a
 * separate process and comparing its masked lines. A process of its own lets each run install the
 * facility afresh and under its own NO_COLOR setting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_probe.hpp"

namespace quelmir::log {
namespace {

using testing::run_probe;
using Lines = std::vector<std::string>;

// The probe also logs a record before the install and some at trace and debug level; their absence
// from this list is part of the check.
TEST(LogStdout, PlainLinesWhenNoColorIsSet) {
  EXPECT_EQ(run_probe("NO_COLOR=1", "lines"),
            (Lines{
                "<ts>  INFO quelmir_gui: Starting Quelmir GUI (probe)",
                "<ts>  WARN quelmir_gui: warn record",
                "<ts> ERROR quelmir_gui: error record",
                "<ts> ERROR quelmir_gui: critical record",
                "<ts>  INFO quelmir::ibkr: Connected with client ID 1100",
                "<ts>  INFO WebKit: forwarded info",
                "<ts>  WARN GLib-GIO: forwarded {} braces",
            }));
}

// Colours are on by default, also into a pipe; an empty NO_COLOR does not turn them off.
TEST(LogStdout, ColouredLinesUnlessNoColorIsNonEmpty) {
  // The timestamp is masked inside its dim codes, so the escapes around it are still compared.
  const Lines coloured = {
      "\x1b[2m<ts>\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mquelmir_gui:\x1b[0m Starting Quelmir GUI "
      "(probe)",
      "\x1b[2m<ts>\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mquelmir_gui:\x1b[0m warn record",
      "\x1b[2m<ts>\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mquelmir_gui:\x1b[0m error record",
      "\x1b[2m<ts>\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mquelmir_gui:\x1b[0m critical record",
      "\x1b[2m<ts>\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mquelmir::ibkr:\x1b[0m Connected with client "
      "ID 1100",
      "\x1b[2m<ts>\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mWebKit:\x1b[0m forwarded info",
      "\x1b[2m<ts>\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mGLib-GIO:\x1b[0m forwarded {} braces",
  };
  // The variable is removed explicitly, so a NO_COLOR inherited from the test's own environment
  // cannot change the result.
  EXPECT_EQ(run_probe("-u NO_COLOR", "lines"), coloured);
  EXPECT_EQ(run_probe("NO_COLOR=", "lines"), coloured);
}

// The probe has to catch the error and exit with 0, since a nonzero status fails the run as well.
TEST(LogStdout, SecondInstallFailsWithItsMessage) {
  EXPECT_EQ(run_probe("NO_COLOR=1", "install-twice"),
            Lines{"<ts>  INFO quelmir_gui: second install: Unable to install global subscriber"});
}

}  // namespace
}  // namespace quelmir::log
