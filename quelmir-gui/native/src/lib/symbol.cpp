#include "symbol.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace quelmir::app {

namespace {

// The code points with the Unicode White_Space property.
constexpr std::array<gunichar, 25> kWhiteSpace{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(gunichar c) {
  return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end();
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const gunichar c = g_utf8_get_char(text.data());
    if (!is_white_space(c)) break;
    text.remove_prefix(static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()));
  }
  while (!text.empty()) {
    const char* end = text.data() + text.size();
    const char* last = g_utf8_find_prev_char(text.data(), end);
    if (last == nullptr || !is_white_space(g_utf8_get_char(last))) break;
    text.remove_suffix(static_cast<std::size_t>(end - last));
  }
  return text;
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Each code point is mapped on its own: GLib's mapping of a whole string would follow the
// process locale (a Turkish one turns "i" into "İ"); a single code point gets only its
// unconditional full mapping.
std::string upper(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char* at = text.data(); at != text.data() + text.size();) {
    if (static_cast<unsigned char>(*at) < 0x80) {
      result += ascii_upper(*at++);
      continue;
    }
    const char* next = g_utf8_next_char(at);
    std::unique_ptr<gchar, decltype(&g_free)> mapped(g_utf8_strup(at, next - at), &g_free);
    result += mapped.get();
    at = next;
  }
  return result;
}

}  // namespace

std::string normalize_symbol(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return upper(trim(text));
  }
  // GLib's character functions need valid UTF-8; such text only gets the ASCII treatment.
  constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kAsciiSpace);
  if (first == std::string_view::npos) return {};
  std::string result(text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1));
  std::transform(result.begin(), result.end(), result.begin(), ascii_upper);
  return result;
}

}  // namespace quelmir::app
