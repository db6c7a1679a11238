#include "quelmir/log/outside_text.hpp"

#include <fmt/format.h>

#include "quelmir/text/utf8.hpp"

namespace quelmir::log {

namespace {

std::string escaped_byte(unsigned char c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return fmt::format("\\x{:02x}", c);
  }
}

// U+0080 to U+009F: some terminals act on them as they do on ESC sequences (U+009B is CSI).
bool is_c1_control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

// The next character of `rest` as the log shows it, and how many bytes of `rest` it took.
std::pair<std::string, std::size_t> next_piece(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  const std::size_t length = text::utf8_sequence_length(rest);
  if (length == 0) return {escaped_byte(lead), 1};
  const auto sequence = rest.substr(0, length);
  if (length == 1 && (lead < 0x20 || lead == 0x7F)) return {escaped_byte(lead), 1};
  if (is_c1_control(sequence)) {
    return {fmt::format("\\u{:04x}", static_cast<unsigned char>(sequence[1])), 2};
  }
  return {std::string(sequence), length};
}

}  // namespace

std::string outside_text(std::string_view text, std::size_t limit) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    auto [piece, taken] = next_piece(text.substr(at));
    if (line.size() + piece.size() > limit) break;
    line += piece;
    at += taken;
  }
  if (at < text.size()) line += fmt::format("{} ({} bytes cut)", text::kEllipsis, text.size() - at);
  return line;
}

}  // namespace quelmir::log
