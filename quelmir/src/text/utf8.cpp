#include "quelmir/text/utf8.hpp"

namespace quelmir::text {

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  // The allowed range of the second byte excludes overlong forms, surrogates and values
  // above U+10FFFF; the bytes after it are plain continuation bytes.
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < second_min || second > second_max) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

std::string cut_to_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  std::size_t kept_end = 0;  // where the first limit - 1 characters end
  for (std::size_t count = 0; at < text.size(); ++count) {
    if (count + 1 == limit) kept_end = at;
    if (count == limit) {
      std::string cut(text.substr(0, kept_end));
      cut += kEllipsis;
      return cut;
    }
    const auto length = utf8_sequence_length(text.substr(at));
    at += length == 0 ? 1 : length;
  }
  return std::string(text);
}

}  // namespace quelmir::text
