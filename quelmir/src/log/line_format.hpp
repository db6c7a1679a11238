#pragma once

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>

#include <string_view>

namespace quelmir::log::detail {

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR"; critical records count as ERROR.
std::string_view level_name(spdlog::level::level_enum level);

// Appends one whole line, newline included:
//   2026-12-15T02:45:41.123456Z  INFO quelmir_gui: message
// With `colour`, the level is coloured and the timestamp and target are dimmed.
void format_line(const spdlog::details::log_msg& record, bool colour, spdlog::memory_buf_t& out);

}  // namespace quelmir::log::detail
