/*
 * Checks that a log capture records what passes through the loggers while it exists, as level,
 * target and formatted text. Each test creates a capture, logs through named targets or the
 * forwarding call, and compares the entries in order. The cases also cover the level threshold,
 * nested captures, silence on standard output and waiting with a timeout.
 */
#include "quelmir/log/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "quelmir/log/logging.hpp"

namespace quelmir::log {
namespace {

// Ten records and one "off" call go in, and six entries come out: trace, debug and "off" leave
// nothing. A critical record is stored with the level name ERROR.
TEST(LogCapture, KeepsRecordsAtInfoAndAboveOfEveryTarget) {
  const LogCapture capture;
  gui().trace("trace");
  gui().debug("debug");
  gui().info("Starting Quelmir GUI ({})", "GTK");
  ibkr().warn("warn {}", 1);
  target("quelmir_gui::feed").error("error");
  ibkr().critical("critical");
  forward(spdlog::level::trace, "GLib", "forwarded trace");
  forward(spdlog::level::debug, "GLib", "forwarded debug");
  // Forwarded text is not a format string, so its braces must come through unchanged.
  forward(spdlog::level::info, "WebKit", "forwarded {} stays literal");
  forward(spdlog::level::warn, "GLib-GIO", "forwarded warn");
  forward(spdlog::level::off, "GLib", "not a record");

  EXPECT_EQ(capture.entries(), (std::vector<LogEntry>{
                                   {"INFO", "quelmir_gui", "Starting Quelmir GUI (GTK)"},
                                   {"WARN", "quelmir::ibkr", "warn 1"},
                                   {"ERROR", "quelmir_gui::feed", "error"},
                                   {"ERROR", "quelmir::ibkr", "critical"},
                                   {"INFO", "WebKit", "forwarded {} stays literal"},
                                   {"WARN", "GLib-GIO", "forwarded warn"},
                               }));
  EXPECT_EQ(capture.messages("WARN"), (std::vector<std::string>{"warn 1", "forwarded warn"}));
  EXPECT_EQ(capture.messages().size(), 6u);
}

TEST(LogCapture, ThresholdHoldsEvenIfALoggerIsLowered) {
  const LogCapture capture;
  // Lowering the logger lets the debug record past the logger's own check, so the capture itself
  // has to reject it.
  target("lowered").set_level(spdlog::level::trace);
  target("lowered").debug("debug");
  EXPECT_TRUE(capture.entries().empty());
}

TEST(LogCapture, BeforeInstallNothingReachesStandardOutput) {
  // Standard output is redirected before the capture exists, so anything printed while it is set
  // up would be noticed too.
  testing::internal::CaptureStdout();
  const LogCapture capture;
  gui().error("seen by the capture only");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"seen by the capture only"});
}

// The outer capture keeps receiving while the inner one lives, so "during" reaches both, and
// "after" reaches only the outer one.
TEST(LogCapture, SeesOnlyWhatIsLoggedWhileItLives) {
  gui().info("before");
  const LogCapture capture;
  {
    const LogCapture inner;
    gui().info("during");
    EXPECT_EQ(inner.messages(), std::vector<std::string>{"during"});
  }
  gui().info("after");
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"during", "after"}));
}

TEST(LogCapture, WaitForReportsATimeout) {
  const LogCapture capture;
  // Nothing has been logged, so the condition stays false and the 1 ms limit keeps the test short.
  // After the record below, the same condition already holds.
  EXPECT_FALSE(capture.wait_for([](const auto& entries) { return !entries.empty(); },
                                std::chrono::milliseconds(1)));
  gui().info("now");
  EXPECT_TRUE(capture.wait_for([](const auto& entries) { return !entries.empty(); }));
}

}  // namespace
}  // namespace quelmir::log
