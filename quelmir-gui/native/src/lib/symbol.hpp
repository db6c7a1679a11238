#pragma once

#include <string>
#include <string_view>

namespace quelmir::app {

// A symbol as the user typed it, made canonical the same way wherever it enters (the "connect"
// command, the command line): Unicode white space trimmed from both ends, then the full
// Unicode upper-case mapping applied (so "ß" becomes "SS"), independent of the locale. Text
// that is not valid UTF-8 gets ASCII trimming and upper-casing only.
std::string normalize_symbol(std::string_view text);

}  // namespace quelmir::app
