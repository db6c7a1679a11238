#include "run_probe.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <sstream>

namespace quelmir::log::testing {

std::vector<std::string> run_probe(std::string_view environment, std::string_view mode) {
  const std::string command =
      "env " + std::string(environment) + " '" QUELMIR_LOG_PROBE "' " + std::string(mode);
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return {};
  std::array<char, 4096> chunk{};
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    output.append(chunk.data(), n);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;

  static const std::regex timestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(
        std::regex_replace(line, timestamp, "<ts>", std::regex_constants::format_first_only));
  }
  EXPECT_TRUE(output.empty() || output.back() == '\n') << "unterminated last line";
  return lines;
}

}  // namespace quelmir::log::testing
