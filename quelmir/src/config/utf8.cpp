/*
 * Checks a whole text by stripping one well-formed sequence at a time, so an empty text is valid.
 */
#include "utf8.hpp"

#include <cstddef>

#include "quelmir/text/utf8.hpp"

namespace quelmir::config {

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = text::utf8_sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace quelmir::config
