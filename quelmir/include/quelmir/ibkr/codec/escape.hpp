#pragma once

#include <string>
#include <string_view>

namespace quelmir::ibkr::codec {

// Invalid UTF-8 sequences replaced by U+FFFD: a broken byte in a long name must not end a live
// feed, and everything downstream (JSON to the page) needs valid UTF-8.
std::string sanitize_utf8(std::string_view bytes);

// Decodes \uXXXX escapes (surrogate pairs combined; a lone surrogate becomes U+FFFD) into UTF-8
// and sanitizes the rest. Other backslashes are kept as they are.
std::string unescape_unicode(std::string_view escaped);

// The server side of the same convention: every non-ASCII character as \uXXXX (UTF-16, so
// characters above U+FFFF become a surrogate pair). NUL and the backslash of a literal "\u" are
// escaped too, so that every text reads back unchanged. Invalid input bytes are sent as U+FFFD.
std::string escape_unicode(std::string_view utf8);

}  // namespace quelmir::ibkr::codec
