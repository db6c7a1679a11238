/*
 * Writes the book's enums, updates, rows and levels to a stream as compact one-line text. The
 * struct printers build on the enum printers and on Exact, which keeps prices independent of the
 * stream's precision setting.
 */
#include <array>
#include <charconv>
#include <ostream>

#include "quelmir/book/orderstack.hpp"

namespace quelmir {
namespace {

// Shortest text that reads back to the same double, so 10.00001 and 10.00004 stay apart.
struct Exact {
  double value;
};

// The shortest form of a double takes at most 24 characters, so the buffer of 32 cannot run out.
// to_chars writes no terminating zero, hence the write by length.
std::ostream& operator<<(std::ostream& out, Exact price) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), price.value);
  return out.write(text.data(), result.ptr - text.data());
}

}  // namespace

std::ostream& operator<<(std::ostream& out, DepthOperation operation) {
  switch (operation) {
    case DepthOperation::Insert:
      return out << "Insert";
    case DepthOperation::Update:
      return out << "Update";
    case DepthOperation::Delete:
      return out << "Delete";
    case DepthOperation::Reset:
      return out << "Reset";
  }
  // Reached only by a value outside the named enumerators, as a cast from a raw integer can
  // produce; it prints the number instead of failing.
  return out << "DepthOperation(" << static_cast<int>(operation) << ")";
}

std::ostream& operator<<(std::ostream& out, BookSide side) {
  switch (side) {
    case BookSide::Bid:
      return out << "Bid";
    case BookSide::Ask:
      return out << "Ask";
  }
  return out << "BookSide(" << static_cast<int>(side) << ")";
}

std::ostream& operator<<(std::ostream& out, const DepthUpdate& update) {
  return out << "{" << update.operation << " " << update.side << " #" << update.position << " "
             << Exact{update.price} << " x " << update.size << " \"" << update.market_maker
             << "\"}";
}

std::ostream& operator<<(std::ostream& out, const BookRow& row) {
  return out << "{\"" << row.market_maker << "\" " << Exact{row.price} << " x " << row.size << "}";
}

std::ostream& operator<<(std::ostream& out, const AggregatedLevel& level) {
  out << "{" << Exact{level.price} << " total " << level.total_size << " [";
  // Empty before the first entry and a comma afterwards, so a level with two entries reads {10.5
  // total 300 ["A" 200, "B" 100]} and one with none ends in [].
  const char* separator = "";
  for (const auto& [name, size] : level.exchanges) {
    out << separator << "\"" << name << "\" " << size;
    separator = ", ";
  }
  return out << "]}";
}

}  // namespace quelmir
