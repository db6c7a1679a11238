/*
 * Turns NUL-terminated text fields into C++ values and back. FieldReader walks a payload it does
 * not own, so the payload must outlive it; next_field does the stepping and the typed reads
 * convert what it hands them. The first failure is kept in error_, after which reads consume
 * nothing and return a default, so a caller can read a whole message and check once at the end.
 * FieldWriter appends values to out_, and finish puts the length prefix in front.
 */
#include "quelmir/ibkr/codec/fields.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "quelmir/ibkr/codec/escape.hpp"
#include "quelmir/ibkr/codec/framing.hpp"
#include "quelmir/ibkr/codec/unset_size.hpp"
#include "quelmir/text/utf8.hpp"

namespace quelmir::ibkr::codec {

namespace {

// Shown in error texts; a hostile field can be megabytes long.
std::string printable(std::string_view value) {
  // Cutting to 40 bytes comes first, so the cost of sanitizing stays small however long the field
  // is. The cut may split a multi-byte character, so it has to happen before sanitize_utf8, not
  // after.
  constexpr std::size_t kMax = 40;
  std::string out = sanitize_utf8(value.substr(0, kMax));
  if (value.size() > kMax) out += "...";
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  // Setting bit 0x20 folds ASCII letters to lower case: 'N' (0x4E) becomes 'n' (0x6E).
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// from_chars also takes "inf", "nan(...)" and hex floats; IB sends decimal text and the Java
// spellings of infinity only.
std::optional<double> parse_double(std::string_view text) {
  if (iequals(text, "Infinity") || iequals(text, "+Infinity")) {
    return std::numeric_limits<double>::infinity();
  }
  if (iequals(text, "-Infinity")) return -std::numeric_limits<double>::infinity();
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  // The character after an optional sign must be a digit or a dot, which refuses "inf", "nan" and
  // "+-5" before from_chars sees them. `digits` serves this test only; `text` keeps its minus sign
  // for the parse.
  if (digits.empty() ||
      !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.')) {
    return std::nullopt;
  }
  // from_chars takes a leading minus but not a leading plus.
  if (text[0] == '+') text.remove_prefix(1);
  double value = 0;
  // Out-of-range text ("1e999") is refused too: IB writes infinities by name.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole field: "1.5x" parses as 1.5 but stops before the x, so it is
  // refused.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The front of a field that holds the first `limit` + 1 characters of it whatever their form
// (the widest is a surrogate pair sent as two \uXXXX escapes), so that decoding only that
// much still shows whether the text is longer than `limit`.
std::string_view front_of(std::string_view value, std::size_t limit) {
  // With a limit of 40 this keeps (40 + 1) * 12 = 492 bytes.
  constexpr std::size_t kWidestCharacter = 12;
  return value.substr(0, (limit + 1) * kWidestCharacter);
}

}  // namespace

FieldReader::FieldReader(std::string_view payload, std::string_view message)
    : rest_(payload), message_(message) {}

// Counts by scanning what is left, so the cost grows with the rest of the message. "a\0b\0" and
// "a\0b" both give 2, and a lone "\0" is one empty field.
std::size_t FieldReader::fields_left() const {
  if (rest_.empty()) return 0;
  const auto nuls = static_cast<std::size_t>(std::count(rest_.begin(), rest_.end(), '\0'));
  return rest_.back() == '\0' ? nuls : nuls + 1;
}

void FieldReader::fail_malformed(std::string_view field, std::string_view value,
                                 std::string_view why) {
  // Only the first failure is reported.
  if (error_) return;
  error_ = Error{fmt::format("malformed field '{}' in {}: '{}'{}{}", field, message_,
                             printable(value), why.empty() ? "" : " ", why)};
}

// An empty optional means there was no field to read, which differs from a field that is present
// but empty. The view returned points into the payload.
std::optional<std::string_view> FieldReader::next_field(std::string_view field) {
  if (error_) return std::nullopt;
  if (rest_.empty()) {
    error_ = Error{fmt::format("missing field '{}' in {} (message ends after {} fields)", field,
                               message_, fields_read_)};
    return std::nullopt;
  }
  // A last field without its NUL still counts: only the client hello is sent that way.
  const void* nul = std::memchr(rest_.data(), '\0', rest_.size());
  const std::size_t len =
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - rest_.data()) : rest_.size();
  const std::string_view value = rest_.substr(0, len);
  // The NUL is skipped along with the value. Without one the value reaches the end, and removing
  // len + 1 would step past it.
  rest_.remove_prefix(nul ? len + 1 : len);
  ++fields_read_;
  return value;
}

std::string_view FieldReader::raw(std::string_view field) {
  return next_field(field).value_or(std::string_view{});
}

std::string FieldReader::text(std::string_view field) {
  const auto value = next_field(field);
  return value ? sanitize_utf8(*value) : std::string{};
}

std::string FieldReader::escaped_text(std::string_view field) {
  const auto value = next_field(field);
  return value ? unescape_unicode(*value) : std::string{};
}

std::string FieldReader::text(std::string_view field, std::size_t limit) {
  const auto value = next_field(field);
  // The order matters: trim to a bounded front, convert it, then cut to `limit` characters.
  // Counting characters before the conversion would count the raw form.
  return value ? text::cut_to_characters(sanitize_utf8(front_of(*value, limit)), limit)
               : std::string{};
}

std::string FieldReader::escaped_text(std::string_view field, std::size_t limit) {
  const auto value = next_field(field);
  return value ? text::cut_to_characters(unescape_unicode(front_of(*value, limit)), limit)
               : std::string{};
}

std::int64_t FieldReader::int64(std::string_view field) {
  const auto value = next_field(field);
  // An empty field is a valid 0; a missing one also returns 0, but leaves an error.
  if (!value || value->empty()) return 0;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), out);
  if (ec == std::errc::result_out_of_range) {
    fail_malformed(field, *value, "(out of range)");
    return 0;
  }
  // Text with no number at the start and text with something after the number both fail, so "12x"
  // is not read as 12.
  if (ec != std::errc{} || end != value->data() + value->size()) {
    fail_malformed(field, *value);
    return 0;
  }
  return out;
}

std::int32_t FieldReader::int32(std::string_view field) {
  // int64 consumes the field, so its start is remembered here to quote the original text in the
  // range error.
  const std::string_view peek = rest_;
  const std::int64_t wide = int64(field);
  if (error_) return 0;
  if (wide < std::numeric_limits<std::int32_t>::min() ||
      wide > std::numeric_limits<std::int32_t>::max()) {
    fail_malformed(field, peek.substr(0, peek.find('\0')), "(out of range)");
    return 0;
  }
  // The field's name has an effect here: the value of a field called "reqId" is kept for
  // request_id(), which request_id_of_unreadable relies on. Renaming that field in a list would
  // lose it.
  if (field == "reqId") request_id_ = static_cast<std::int32_t>(wide);
  return static_cast<std::int32_t>(wide);
}

bool FieldReader::boolean(std::string_view field) {
  // A number other than 0 is true and an empty field is false; a word such as "true" is malformed.
  return int64(field) != 0;
}

double FieldReader::real(std::string_view field) {
  const auto value = next_field(field);
  if (!value || value->empty()) return 0;
  const auto parsed = parse_double(*value);
  if (!parsed) {
    fail_malformed(field, *value);
    return 0;
  }
  return *parsed;
}

double FieldReader::decimal(std::string_view field) {
  const auto value = next_field(field);
  constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
  // Unlike real, an empty size is NaN rather than 0, so "not given" stays distinct from a true
  // zero.
  if (!value || value->empty() || iequals(*value, "NaN")) return kUnset;
  std::optional<double> parsed;
  if (value->find(',') == std::string_view::npos) {
    parsed = parse_double(*value);
  } else {
    std::string plain(*value);
    // Commas are dropped wherever they stand, so "1,234.5" reads as 1234.5. The copy is made only
    // for fields that contain one.
    plain.erase(std::remove(plain.begin(), plain.end(), ','), plain.end());
    parsed = parse_double(plain);
  }
  if (!parsed) {
    fail_malformed(field, *value);
    return kUnset;
  }
  return is_unset_size(*parsed) ? kUnset : *parsed;
}

std::size_t FieldReader::count(std::string_view field, std::size_t fields_per_item) {
  const std::string_view peek = rest_;
  const std::int64_t n = int64(field);
  if (error_) return 0;
  // fields_left is taken after the count itself was consumed. Dividing avoids the overflow that n
  // * fields_per_item could have: with 10 fields left and 3 per item, 3 items pass and 4 fail.
  // This bounds what FieldDecoder::list reserves. `fields_per_item` must not be 0.
  if (n < 0 || static_cast<std::uint64_t>(n) > fields_left() / fields_per_item) {
    fail_malformed(field, peek.substr(0, peek.find('\0')),
                   fmt::format("(count exceeds the {} fields left)", fields_left()));
    return 0;
  }
  return static_cast<std::size_t>(n);
}

// The other writes end up here. A NUL inside `value` would be read back as the end of the field
// and shift the fields after it.
FieldWriter& FieldWriter::raw(std::string_view value) {
  out_.append(value);
  out_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::escaped_text(std::string_view value) {
  return raw(escape_unicode(value));
}

FieldWriter& FieldWriter::integer(std::int64_t value) {
  // The longest int64 takes 20 characters with its sign, so to_chars cannot run out of room and
  // `ec` needs no check.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

FieldWriter& FieldWriter::real(double value) {
  if (std::isnan(value)) return raw("NaN");
  // Infinities are written by the names parse_double accepts; to_chars would give "inf", which it
  // refuses.
  if (std::isinf(value)) return raw(value > 0 ? "Infinity" : "-Infinity");
  char buf[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 goes out as "0.1". That fits in 32 characters.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

FieldWriter& FieldWriter::decimal(double value) {
  // NaN goes out as an empty field, which FieldReader::decimal turns back into NaN.
  return std::isnan(value) ? raw("") : real(value);
}

std::string FieldWriter::finish() const {
  std::string frame;
  // The 4 extra bytes are the length prefix.
  frame.reserve(out_.size() + 4);
  append_frame(frame, out_);
  return frame;
}

}  // namespace quelmir::ibkr::codec
