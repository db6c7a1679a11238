#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelmir/result.hpp"

namespace quelmir::ibkr::codec {

// Gateway texts the viewer shows are cut when they are decoded (text::cut_to_characters), so
// that a name of megabytes is never copied about, stored or sent to the page. Names: company
// long name, industry and category, market makers and exchanges.
inline constexpr std::size_t kShownNameLimit = 256;
// Error and notice texts: long enough for the venue list of a depth notice.
inline constexpr std::size_t kMessageTextLimit = 1024;

// Reads the NUL-terminated fields of one frame payload in order. The first failure sticks:
// later reads return defaults and the decoder returns error() at the end, so a message is
// either decoded whole or reported, never half-read into a plausible record. Error texts name
// the message and the field: "malformed field 'price' in MARKET_DEPTH_L2: 'abc'".
class FieldReader {
 public:
  FieldReader(std::string_view payload, std::string_view message);

  // The raw bytes of the next field.
  std::string_view raw(std::string_view field);
  // Text as valid UTF-8 (invalid sequences become U+FFFD).
  std::string text(std::string_view field);
  // Text whose non-ASCII characters the server sent as \uXXXX escapes.
  std::string escaped_text(std::string_view field);
  // The same, at most `limit` characters (at least 1) of it.
  std::string text(std::string_view field, std::size_t limit);
  std::string escaped_text(std::string_view field, std::size_t limit);
  // Integers: decimal digits with an optional '-'; empty reads as 0, as in IB's decoders.
  std::int32_t int32(std::string_view field);
  std::int64_t int64(std::string_view field);
  bool boolean(std::string_view field);  // an integer, true when non-zero
  // Prices and other doubles: decimal text, empty reads as 0, "Infinity"/"-Infinity" accepted.
  // NaN is refused: a NaN price would poison every comparison downstream.
  double real(std::string_view field);
  // Sizes (IB's Decimal): decimal text, thousands separators ignored; empty, "NaN" or one of
  // IB's unset sentinels (is_unset_size) mean unset and read as NaN.
  double decimal(std::string_view field);
  // A list count: non-negative and no larger than the fields left divided by `fields_per_item`.
  std::size_t count(std::string_view field, std::size_t fields_per_item);

  // Names the message in later error texts, once its id is known.
  void set_message(std::string_view message) { message_ = message; }

  // The value of the field named "reqId", once it has been read whole.
  std::optional<std::int32_t> request_id() const { return request_id_; }

  bool failed() const { return error_.has_value(); }
  const std::optional<Error>& error() const { return error_; }
  std::size_t fields_read() const { return fields_read_; }
  std::size_t fields_left() const;

  // Records a failure found by the decoder itself (a value it cannot accept).
  void fail_malformed(std::string_view field, std::string_view value, std::string_view why = {});

 private:
  std::optional<std::string_view> next_field(std::string_view field);

  std::string_view rest_;
  std::string_view message_;
  std::size_t fields_read_ = 0;
  std::optional<Error> error_;
  std::optional<std::int32_t> request_id_;
};

// Builds a frame field by field; finish() returns length prefix + payload.
class FieldWriter {
 public:
  FieldWriter& raw(std::string_view value);
  FieldWriter& text(std::string_view value) { return raw(value); }
  // Non-ASCII as \uXXXX, the way the server sends long names and error texts.
  FieldWriter& escaped_text(std::string_view value);
  FieldWriter& integer(std::int64_t value);
  FieldWriter& boolean(bool value) { return integer(value ? 1 : 0); }
  // Shortest round-trip text; infinities as "Infinity"/"-Infinity", NaN as "NaN".
  FieldWriter& real(double value);
  // As real(), but NaN (unset) is written as an empty field.
  FieldWriter& decimal(double value);

  std::string finish() const;

 private:
  std::string out_;
};

}  // namespace quelmir::ibkr::codec
