#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelmir::text {

// The byte length of the well-formed UTF-8 sequence at the front of `bytes`; 0 when the front
// starts none (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a truncated sequence) or `bytes` is empty.
std::size_t utf8_sequence_length(std::string_view bytes);

// The character that marks a cut text.
inline constexpr std::string_view kEllipsis = "\u2026";

// `text` when it holds at most `limit` (at least 1) characters; otherwise its first `limit` - 1
// characters and kEllipsis, so the result never holds more than `limit`. A character is a
// well-formed UTF-8 sequence or a byte that starts none; none is ever split.
std::string cut_to_characters(std::string_view text, std::size_t limit);

}  // namespace quelmir::text
