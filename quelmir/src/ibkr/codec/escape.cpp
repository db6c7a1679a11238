#include "quelmir/ibkr/codec/escape.hpp"

#include <cstdint>
#include <optional>

namespace quelmir::ibkr::codec {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Does not check its input: callers replace lone surrogates first. U+00E9 gives C3 A9, from 0xC0 |
// 3 and 0x80 | 0x29.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at the front of `bytes`: the code point and its length, or
// U+FFFD and the length of the maximal invalid prefix (at least 1), as WHATWG decoders do.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view bytes) {
  // The caller must pass at least one byte.
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t cp = 0;
  // Bounds for the second byte only. They are narrowed after E0 and F0 to refuse overlong forms,
  // and after F4 to stay at or below U+10FFFF; later bytes get the full range back.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= bytes.size()) return {kReplacement, i};
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The offending byte is not consumed: in E2 41 only E2 is replaced, and 41 is then read as
    // "A".
    if (b < lo || b > hi) return {kReplacement, i};
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

bool is_ascii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::optional<char16_t> hex4(std::string_view s) {
  if (s.size() < 4) return std::nullopt;
  char16_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = static_cast<char16_t>((v << 4) | d);
  }
  return v;
}

// The UTF-16 unit of a "\uXXXX" at the front of `s`, if there is one.
std::optional<char16_t> escape_at(std::string_view s) {
  // Six characters are needed, and the u must be lower case; the hex digits may be either.
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u') return std::nullopt;
  return hex4(s.substr(2));
}

void append_u_escape(std::string& out, char16_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto [cp, len] = decode_utf8(bytes);
    // A genuine U+FFFD in the input also lands here and comes out as the same three bytes.
    if (cp == kReplacement) {
      append_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(0, len));
    }
    bytes.remove_prefix(len);
  }
  return out;
}

std::string unescape_unicode(std::string_view escaped) {
  if (escaped.find("\\u") == std::string_view::npos) return sanitize_utf8(escaped);
  std::string out;
  out.reserve(escaped.size());
  std::size_t plain = 0;  // start of the run not yet copied
  std::size_t i = 0;
  const auto flush = [&](std::size_t end) {
    out += sanitize_utf8(escaped.substr(plain, end - plain));
  };
  while (i < escaped.size()) {
    const auto unit = escape_at(escaped.substr(i));
    if (!unit) {
      // A backslash that starts no complete escape stays in the plain run and is copied as it is.
      ++i;
      continue;
    }
    flush(i);
    char32_t cp = *unit;
    std::size_t used = 6;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto low = escape_at(escaped.substr(i + 6));
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both escapes are used
        // up.
        cp = 0x10000 + ((char32_t{*unit} - 0xD800) << 10) + (char32_t{*low} - 0xDC00);
        used = 12;
      } else {
        // Only the high half is consumed, so an escape right after it is still read on its own.
        cp = kReplacement;
      }
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      cp = kReplacement;
    }
    append_utf8(out, cp);
    i += used;
    plain = i;
  }
  flush(escaped.size());
  return out;
}

std::string escape_unicode(std::string_view utf8) {
  // These three conditions are exactly the cases the loop would change; other text is returned as
  // it is.
  if (is_ascii(utf8) && utf8.find('\0') == std::string_view::npos &&
      utf8.find("\\u") == std::string_view::npos) {
    return std::string(utf8);
  }
  std::string out;
  out.reserve(utf8.size() * 2);
  while (!utf8.empty()) {
    const auto [cp, len] = decode_utf8(utf8);
    // The prefix goes first, so utf8[0] below is the character after cp.
    utf8.remove_prefix(len);
    if (cp == 0 || (cp == '\\' && !utf8.empty() && utf8[0] == 'u')) {
      // A NUL would end the field; a literal "\u" would read back as an escape.
      append_u_escape(out, static_cast<char16_t>(cp));
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x10000) {
      append_u_escape(out, static_cast<char16_t>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      // The reverse of the joining in unescape_unicode(): U+1F600 leaves v = 0xF600, which splits
      // into D83D and DE00.
      append_u_escape(out, static_cast<char16_t>(0xD800 + (v >> 10)));
      append_u_escape(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

}  // namespace quelmir::ibkr::codec
