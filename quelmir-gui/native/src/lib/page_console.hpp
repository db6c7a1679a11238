#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelmir::app {

// The log target of what the page writes to its console.
inline constexpr std::string_view kPageLogTarget = "quelmir_gui::page";

// The most bytes of one page message the log keeps; a longer one is cut and says by how much.
inline constexpr std::size_t kPageMessageLimit = 2000;

// The page's text as one safe log line (log::outside_text): control characters escaped (a page
// cannot start a line of its own), never a UTF-8 sequence split, at most kPageMessageLimit bytes
// before the note of what was cut.
std::string page_message_line(std::string_view text);

// Logs one console message of the page under kPageLogTarget. `method` is the console method the
// page called: error, warn, info, log or debug; any other name, which only a misbehaving page can
// post, logs at INFO.
void log_page_console(std::string_view method, std::string_view text);

}  // namespace quelmir::app
