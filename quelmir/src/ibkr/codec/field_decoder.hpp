#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.hpp"
#include "quelmir/ibkr/codec/fields.hpp"

namespace quelmir::ibkr::codec::detail {

// The decoding Io of a field list: each call reads the next field into the record. Failures
// stick in the FieldReader, which the caller checks once the list is done.
class FieldDecoder {
 public:
  static constexpr bool kDecodes = true;

  explicit FieldDecoder(FieldReader& reader) : r_(reader) {}

  // The caller read the message id to pick this list.
  template <class Id>
  void id(Id /*sent*/) {}

  // A field whose value the layout fixes (a message version): read, not checked, as IB's own
  // decoders do, since the server version already chose the layout.
  void fixed(std::string_view field, std::int32_t /*sent*/) { r_.int32(field); }

  void int32(std::string_view field, std::int32_t& value) { value = r_.int32(field); }
  void int64(std::string_view field, std::int64_t& value) { value = r_.int64(field); }
  void boolean(std::string_view field, bool& value) { value = r_.boolean(field); }
  template <class Enum>
  void enumerated(std::string_view field, Enum& value) {
    value = static_cast<Enum>(r_.int32(field));
  }
  void real(std::string_view field, double& value) { value = r_.real(field); }
  // The empty field a zero is sent as reads as 0 like any empty double.
  void real_or_empty(std::string_view field, double& value) { value = r_.real(field); }
  void decimal(std::string_view field, double& value) { value = r_.decimal(field); }

  void text(std::string_view field, std::string& value) { value = r_.text(field); }
  void text(std::string_view field, std::string& value, std::size_t limit) {
    value = r_.text(field, limit);
  }
  void escaped_text(std::string_view field, std::string& value) { value = r_.escaped_text(field); }
  void escaped_text(std::string_view field, std::string& value, std::size_t limit) {
    value = r_.escaped_text(field, limit);
  }
  // A last field that peers of older servers leave out.
  void trailing_text(std::string_view field, std::string& value) {
    if (!r_.failed() && r_.fields_left() > 0) value = r_.text(field);
  }
  // One field holding a comma list; empty items are dropped.
  void comma_list(std::string_view field, std::vector<std::string>& items) {
    const std::string text = r_.text(field);
    std::string_view list = text;
    items.clear();
    while (!list.empty()) {
      const auto comma = list.find(',');
      const auto item = list.substr(0, comma);
      if (!item.empty()) items.emplace_back(item);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }

  // A count, then that many items of `fields_per_item` fields each, listed by `item_fields`.
  template <class T, class ItemFields>
  void list(std::string_view count_field, std::size_t fields_per_item, std::vector<T>& items,
            ItemFields item_fields) {
    const std::size_t n = r_.count(count_field, fields_per_item);
    items.clear();
    items.reserve(n);
    for (std::size_t i = 0; i < n && !r_.failed(); ++i) item_fields(items.emplace_back());
  }

  // The record of a block the layout says is present.
  template <class T>
  T& present(std::optional<T>& block) {
    return block.emplace();
  }

 private:
  FieldReader& r_;
};

}  // namespace quelmir::ibkr::codec::detail
