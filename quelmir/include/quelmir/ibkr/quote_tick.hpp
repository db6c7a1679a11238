#pragma once

// What the quote subscription hands on: the broker's top-of-book ticks, stripped to what a
// quote line needs, and what the gateway said of the data's kind.

#include <cstdint>
#include <string>
#include <variant>

namespace quelmir {

// A price, size or generic tick: the broker's tick type tells which (tick_types.hpp).
struct QuoteNumber {
  std::int32_t tick_type = 0;
  double value = 0;

  friend bool operator==(const QuoteNumber&, const QuoteNumber&) = default;
};

// A text tick (RT_VOLUME, the last trade's time).
struct QuoteText {
  std::int32_t tick_type = 0;
  std::string value;

  friend bool operator==(const QuoteText&, const QuoteText&) = default;
};

// The kind of data the ticks that follow are: 1 live, 2 frozen, 3 delayed, 4 delayed frozen.
struct QuoteDataKind {
  std::int32_t market_data_type = 1;

  friend bool operator==(const QuoteDataKind&, const QuoteDataKind&) = default;
};

// The account may not see live figures; delayed ones follow. The gateway's own text.
struct QuoteDelayed {
  std::string reason;

  friend bool operator==(const QuoteDelayed&, const QuoteDelayed&) = default;
};

// The quote line is over: the account may see no figures of the instrument, live or delayed.
struct QuoteRefused {
  std::string reason;

  friend bool operator==(const QuoteRefused&, const QuoteRefused&) = default;
};

using QuoteTick = std::variant<QuoteNumber, QuoteText, QuoteDataKind, QuoteDelayed, QuoteRefused>;

}  // namespace quelmir
