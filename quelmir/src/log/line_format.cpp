/*
 * Builds the text of a log line from a record: UTC time, level, target and message, with terminal
 * colour codes around the parts if asked. A single table supplies both the level names and their
 * colours, so the names that LogCapture stores are the ones printed.
 */
#include "line_format.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <iterator>

namespace quelmir::log::detail {
namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

struct LevelStyle {
  std::string_view name;
  std::string_view colour;
};

LevelStyle style_of(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return {"TRACE", "\x1b[35m"};
    case spdlog::level::debug:
      return {"DEBUG", "\x1b[34m"};
    case spdlog::level::info:
      return {"INFO", "\x1b[32m"};
    case spdlog::level::warn:
      return {"WARN", "\x1b[33m"};
    // err and critical land here, and so would any other value.
    default:
      return {"ERROR", "\x1b[31m"};
  }
}

void append_timestamp(spdlog::log_clock::time_point time, spdlog::memory_buf_t& out) {
  using namespace std::chrono;
  const auto since_epoch = time.time_since_epoch();
  // floor, not truncation, keeps the remainder between 0 and 999999 even before the epoch: -0.25 s
  // becomes second -1 plus 750000 microseconds.
  const auto seconds = floor<std::chrono::seconds>(since_epoch);
  const auto micros = duration_cast<microseconds>(since_epoch - seconds).count();
  const std::time_t whole = seconds.count();
  std::tm utc{};
  gmtime_r(&whole, &utc);
  // tm counts years from 1900 and months from 0.
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                 utc.tm_sec, micros);
}

void append(std::string_view text, spdlog::memory_buf_t& out) {
  out.append(text.data(), text.data() + text.size());
}

}  // namespace

std::string_view level_name(spdlog::level::level_enum level) {
  return style_of(level).name;
}

void format_line(const spdlog::details::log_msg& record, bool colour, spdlog::memory_buf_t& out) {
  const std::string_view target(record.logger_name.data(), record.logger_name.size());
  const std::string_view message(record.payload.data(), record.payload.size());
  if (colour) append(kDim, out);
  append_timestamp(record.time, out);
  if (colour) append(kReset, out);
  append(" ", out);
  if (colour) append(style_of(record.level).colour, out);
  // Padded to five columns so that targets line up: INFO gets one leading space. The colour codes
  // are appended separately and so do not count towards the width.
  fmt::format_to(std::back_inserter(out), "{:>5}", level_name(record.level));
  if (colour) append(kReset, out);
  append(" ", out);
  if (colour) append(kDim, out);
  append(target, out);
  append(":", out);
  if (colour) append(kReset, out);
  append(" ", out);
  append(message, out);
  append("\n", out);
}

}  // namespace quelmir::log::detail
