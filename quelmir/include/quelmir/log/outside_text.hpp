#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelmir::log {

// The most bytes of one outside text a log line keeps, unless the caller names its own limit.
inline constexpr std::size_t kOutsideTextLimit = 2000;

// A text from outside the program (the gateway, the page) as data in one log line. Control
// characters are escaped ("\n", "\r", "\t", "\x1b", "\u009b" for the C1 controls, "\x7f" for
// DEL), so that the text can neither start a line that looks like a record of its own nor send
// the terminal an escape sequence; bytes that form no UTF-8 character are shown as "\xHH". At
// most `limit` bytes are kept, never a character or an escape split, then "… (N bytes cut)".
// Use it for every such text that enters a log line.
std::string outside_text(std::string_view text, std::size_t limit = kOutsideTextLimit);

}  // namespace quelmir::log
