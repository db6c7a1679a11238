#pragma once

#include <cstdint>
#include <string>

#include "quelmir/book/orderstack.hpp"

// Short spellings of broker updates for scenario tables.
namespace quelmir::book_steps {

inline DepthUpdate insert(BookSide side, std::int32_t position, double price, std::int64_t size,
                          std::string market_maker = "") {
  return {position, DepthOperation::Insert, side, price, size, std::move(market_maker)};
}

inline DepthUpdate update(BookSide side, std::int32_t position, double price, std::int64_t size,
                          std::string market_maker = "") {
  return {position, DepthOperation::Update, side, price, size, std::move(market_maker)};
}

inline DepthUpdate remove(BookSide side, std::int32_t position) {
  return {position, DepthOperation::Delete, side, 0, 0, ""};
}

inline DepthUpdate reset() {
  return {0, DepthOperation::Reset, BookSide::Bid, 0, 0, ""};
}

// A level as the viewer shows it: price, total and the breakdown.
inline AggregatedLevel level(double price, std::int64_t total,
                             std::vector<std::pair<std::string, std::int64_t>> exchanges) {
  return {price, total, std::move(exchanges)};
}

}  // namespace quelmir::book_steps
