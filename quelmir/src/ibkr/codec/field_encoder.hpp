#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.hpp"
#include "quelmir/ibkr/codec/fields.hpp"

namespace quelmir::ibkr::codec::detail {

// The encoding Io of a field list: each call writes the record's value as the next field.
// Field names serve the decoder's error texts only.
class FieldEncoder {
 public:
  static constexpr bool kDecodes = false;

  explicit FieldEncoder(FieldWriter& writer) : w_(writer) {}

  template <class Id>
  void id(Id sent) {
    w_.integer(static_cast<std::int64_t>(sent));
  }

  void fixed(std::string_view /*field*/, std::int32_t sent) { w_.integer(sent); }

  void int32(std::string_view /*field*/, std::int32_t value) { w_.integer(value); }
  void int64(std::string_view /*field*/, std::int64_t value) { w_.integer(value); }
  void boolean(std::string_view /*field*/, bool value) { w_.boolean(value); }
  template <class Enum>
  void enumerated(std::string_view /*field*/, Enum value) {
    w_.integer(static_cast<std::int64_t>(value));
  }
  void real(std::string_view /*field*/, double value) { w_.real(value); }
  // Zero goes out as an empty field, as TWS clients send the strike of a stock.
  void real_or_empty(std::string_view /*field*/, double value) {
    if (value == 0) {
      w_.raw("");
    } else {
      w_.real(value);
    }
  }
  void decimal(std::string_view /*field*/, double value) { w_.decimal(value); }

  // The limit is the reader's: a server sends texts whole.
  void text(std::string_view /*field*/, std::string_view value, std::size_t /*limit*/ = 0) {
    w_.text(value);
  }
  void escaped_text(std::string_view /*field*/, std::string_view value, std::size_t /*limit*/ = 0) {
    w_.escaped_text(value);
  }
  void trailing_text(std::string_view /*field*/, std::string_view value) { w_.text(value); }
  void comma_list(std::string_view /*field*/, const std::vector<std::string>& items) {
    w_.text(fmt::format("{}", fmt::join(items, ",")));
  }

  template <class T, class ItemFields>
  void list(std::string_view /*count_field*/, std::size_t /*fields_per_item*/,
            const std::vector<T>& items, ItemFields item_fields) {
    w_.integer(static_cast<std::int64_t>(items.size()));
    for (const T& item : items) item_fields(item);
  }

  // A block the layout says is present goes out blank when the record has none.
  template <class T>
  const T& present(const std::optional<T>& block) {
    static const T kBlank{};
    return block ? *block : kBlank;
  }

 private:
  FieldWriter& w_;
};

}  // namespace quelmir::ibkr::codec::detail
