/*
 * Runs the probe program through the shell, collects its standard output and splits it into lines
 * with the changing timestamps masked, so that tests can compare whole lines. A failed start, a
 * nonzero exit status or a missing final newline is reported as a test failure here.
 */
#include "run_probe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <utility>

namespace quelmir::log::testing {
namespace {

// RFC 3339 UTC with microseconds: 2026-12-15T02:45:41.123456Z ('9' stands for a digit).
constexpr std::string_view kTimestampShape = "9999-99-99T99:99:99.999999Z";

// Requires at to be no greater than the line's size, or the subtraction would wrap. Only the shape
// is checked, so month 99 would pass.
bool has_timestamp_at(const std::string& line, std::size_t at) {
  if (line.size() - at < kTimestampShape.size()) return false;
  for (std::size_t i = 0; i < kTimestampShape.size(); ++i) {
    const char c = line[at + i];
    const bool fits = kTimestampShape[i] == '9' ? c >= '0' && c <= '9' : c == kTimestampShape[i];
    if (!fits) return false;
  }
  return true;
}

// Replaces the first match only; a second timestamp in the same line stays visible.
std::string mask_timestamp(std::string line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (has_timestamp_at(line, at)) return line.replace(at, kTimestampShape.size(), "<ts>");
  }
  return line;
}

}  // namespace

std::vector<std::string> run_probe(std::string_view environment, std::string_view mode) {
  // The environment text is left unquoted so that the shell splits "-u NO_COLOR" into two
  // arguments.
  const std::string command =
      "env " + std::string(environment) + " '" QUELMIR_LOG_PROBE "' " + std::string(mode);
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  // EXPECT does not stop the function, so a null pipe has to be turned away here.
  if (pipe == nullptr) return {};
  std::array<char, 4096> chunk{};
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    output.append(chunk.data(), n);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;

  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(mask_timestamp(std::move(line)));
  }
  EXPECT_TRUE(output.empty() || output.back() == '\n') << "unterminated last line";
  return lines;
}

}  // namespace quelmir::log::testing
