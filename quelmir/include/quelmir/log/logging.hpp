#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace quelmir::log {

inline constexpr std::string_view kGuiTarget = "quelmir_gui";
inline constexpr std::string_view kIbkrTarget = "quelmir::ibkr";

// Installs the one process-wide logger writing to standard output at INFO. A second call
// throws std::runtime_error("Unable to install global subscriber").
void install();

// The logger of a target (the module path shown on each line). Before install() records
// are dropped, so library code may log unconditionally.
spdlog::logger& target(std::string_view name);
inline spdlog::logger& gui() {
  return target(kGuiTarget);
}
inline spdlog::logger& ibkr() {
  return target(kIbkrTarget);
}

// Entry point for records of other libraries (GLib, WebKit): same output, same threshold.
void forward(spdlog::level::level_enum level, std::string_view target_name,
             std::string_view message);

}  // namespace quelmir::log
