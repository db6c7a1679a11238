/*
 * Routes the page's console messages into the log, mapping the console method to a level and
 * escaping and cutting the text.
 */
#include "page_console.hpp"

#include <quelmir/log/logging.hpp>
#include <quelmir/log/outside_text.hpp>

namespace quelmir::app {

namespace {

spdlog::level::level_enum level_of(std::string_view method) {
  if (method == "error") return spdlog::level::err;
  if (method == "warn") return spdlog::level::warn;
  if (method == "debug") return spdlog::level::debug;
  // Covers "info" and "log" as well as unknown names.
  return spdlog::level::info;
}

}  // namespace

std::string page_message_line(std::string_view text) {
  return log::outside_text(text, kPageMessageLimit);
}

void log_page_console(std::string_view method, std::string_view text) {
  spdlog::logger& logger = log::target(kPageLogTarget);
  const auto level = level_of(method);
  // Checked first so that a disabled level skips the escaping work.
  if (!logger.should_log(level)) return;
  // The page's text is data, never a format string.
  logger.log(level, "{}", page_message_line(text));
}

}  // namespace quelmir::app
