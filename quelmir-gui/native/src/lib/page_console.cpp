#include "page_console.hpp"

#include <fmt/format.h>

#include <quelmir/log/logging.hpp>

namespace quelmir::app {

namespace {

spdlog::level::level_enum level_of(std::string_view method) {
  if (method == "error") return spdlog::level::err;
  if (method == "warn") return spdlog::level::warn;
  if (method == "debug") return spdlog::level::debug;
  return spdlog::level::info;
}

// The byte length of the UTF-8 sequence `lead` starts; 0 for a byte that cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

std::string escaped(unsigned char c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return fmt::format("\\x{:02x}", c);
  }
}

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

std::string page_message_line(std::string_view text) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = sequence_length(lead);
    bool whole = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
      whole = is_continuation(static_cast<unsigned char>(text[at + i]));
    }
    std::string piece;
    if (!whole) {
      piece = escaped(lead);
      length = 1;
    } else if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
      piece = escaped(lead);
    } else {
      piece = text.substr(at, length);
    }
    if (line.size() + piece.size() > kPageMessageLimit) break;
    line += piece;
    at += length;
  }
  if (at < text.size()) line += fmt::format("\u2026 ({} bytes cut)", text.size() - at);
  return line;
}

void log_page_console(std::string_view method, std::string_view text) {
  spdlog::logger& logger = log::target(kPageLogTarget);
  const auto level = level_of(method);
  if (!logger.should_log(level)) return;
  // The page's text is data, never a format string.
  logger.log(level, "{}", page_message_line(text));
}

}  // namespace quelmir::app
