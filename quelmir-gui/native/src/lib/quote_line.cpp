/*
 * Folds the ticks of one quote subscription into a single line of figures and hands that line out
 * when it differs from the one last taken. Ticks enter through apply(), which picks the handling
 * by the tick's type and then works out the change against the prior close again. The kind of data
 * is settled before a figure is written, because a switch between delayed and undelayed kinds
 * empties the line. A refusal is final: it clears the figures, and later ticks are ignored.
 */
#include "quote_line.hpp"

#include <charconv>
#include <cmath>
#include <quelmir/ibkr/mapping.hpp>
#include <quelmir/ibkr/tick_types.hpp>
#include <type_traits>
#include <vector>

namespace quelmir::app {

namespace {

// Frozen and refused count as not delayed, so going from live to frozen keeps the figures in
// mark().
bool is_delayed(QuoteDataType type) {
  return type == QuoteDataType::delayed || type == QuoteDataType::delayed_frozen;
}

bool is_delayed_tick(std::int32_t tick_type) {
  return (tick_type >= 66 && tick_type <= 76) || tick_type == 88 ||
         tick_type == tick_type::delayed_halted;
}

// A number outside 1 to 4 gives no type, and apply() then leaves the line's kind as it was.
std::optional<QuoteDataType> data_type_of(std::int32_t market_data_type) {
  switch (market_data_type) {
    case 1:
      return QuoteDataType::live;
    case 2:
      return QuoteDataType::frozen;
    case 3:
      return QuoteDataType::delayed;
    case 4:
      return QuoteDataType::delayed_frozen;
    default:
      return std::nullopt;
  }
}

HaltState halt_of(double value) {
  if (value == 0) return HaltState::none;
  if (value == 1) return HaltState::halted;
  if (value == 2) return HaltState::volatility;
  return HaltState::unknown;
}

// A price the broker sends for "none yet" is -1 or 0; neither is a stock's price.
std::optional<double> price_of(double value) {
  // NaN needs the finite check, since NaN <= 0 is false.
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

std::optional<double> number_of(std::string_view field) {
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be a number: "12x" and an empty field both give none.
  if (ec != std::errc{} || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

// Empty fields keep their place, so "a;;b" gives three. The views point into `text` and must not
// outlive it.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto end = text.find(';');
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return fields;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string_view halt_name(HaltState halt) {
  switch (halt) {
    case HaltState::none:
      return "none";
    case HaltState::halted:
      return "halted";
    case HaltState::volatility:
      return "volatility";
    case HaltState::unknown:
      break;
  }
  return "unknown";
}

std::string_view data_type_name(QuoteDataType type) {
  switch (type) {
    case QuoteDataType::live:
      return "live";
    case QuoteDataType::frozen:
      return "frozen";
    case QuoteDataType::delayed:
      return "delayed";
    case QuoteDataType::delayed_frozen:
      return "delayed-frozen";
    case QuoteDataType::refused:
      break;
  }
  return "refused";
}

void QuoteLine::apply(const QuoteTick& tick) {
  // A refused line is over: nothing that straggles in after may bring figures back.
  if (line_.data_type == QuoteDataType::refused) return;
  std::visit(
      [this](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, QuoteNumber>) {
          // Marking comes before the figure is stored, as mark() may empty the line. A
          // delayed-frozen line keeps its kind.
          if (is_delayed_tick(t.tick_type) && !is_delayed(line_.data_type)) {
            mark(QuoteDataType::delayed);
          }
          apply_number(t.tick_type, t.value);
        } else if constexpr (std::is_same_v<T, QuoteText>) {
          if (t.tick_type == tick_type::rt_volume) apply_rt_volume(t.value);
        } else if constexpr (std::is_same_v<T, QuoteDataKind>) {
          if (const auto type = data_type_of(t.market_data_type)) mark(*type);
        } else if constexpr (std::is_same_v<T, QuoteDelayed>) {
          if (!is_delayed(line_.data_type)) mark(QuoteDataType::delayed);
          // Set after mark(), which would otherwise wipe it.
          line_.reason = t.reason;
        } else {
          line_ = QuoteUpdatePayload{};
          line_.data_type = QuoteDataType::refused;
          line_.reason = t.reason;
        }
      },
      tick);
  update_change();
}

void QuoteLine::apply_number(std::int32_t tick_type, double value) {
  switch (tick_type) {
    case tick_type::last:
    case tick_type::delayed_last:
      line_.last = price_of(value);
      break;
    case tick_type::last_size:
    case tick_type::delayed_last_size:
      line_.last_size = ibkr::whole_shares(value);
      break;
    case tick_type::high:
    case tick_type::delayed_high:
      line_.high = price_of(value);
      break;
    case tick_type::low:
    case tick_type::delayed_low:
      line_.low = price_of(value);
      break;
    case tick_type::volume:
    case tick_type::delayed_volume:
      // With a unit of 100, a count of 12 is stored as 1200; the last size is not scaled.
      line_.volume = ibkr::whole_shares(value) * volume_unit_;
      break;
    case tick_type::prior_close:
    case tick_type::delayed_prior_close:
      line_.prior_close = price_of(value);
      break;
    case tick_type::open:
    case tick_type::delayed_open:
      line_.open = price_of(value);
      break;
    case tick_type::halted:
    case tick_type::delayed_halted:
      line_.halt = halt_of(value);
      break;
    default:
      break;
  }
}

// Reads price, size, day total and average price from fields 0, 1, 3 and 4; a text with fewer than
// five fields changes nothing.
void QuoteLine::apply_rt_volume(std::string_view text) {
  const auto fields = fields_of(text);
  if (fields.size() < 5) return;
  // An update of the volume alone leaves the price and size empty.
  if (const auto price = number_of(fields[0])) {
    line_.last = price_of(*price);
    if (const auto size = number_of(fields[1])) line_.last_size = ibkr::whole_shares(*size);
  }
  if (const auto total = number_of(fields[3]))
    line_.volume = ibkr::whole_shares(*total) * volume_unit_;
  if (const auto vwap = number_of(fields[4])) line_.vwap = price_of(*vwap);
}

void QuoteLine::mark(QuoteDataType type) {
  if (is_delayed(type) != is_delayed(line_.data_type)) {
    // The figures so far are of the other kind; the reason goes with them.
    line_ = QuoteUpdatePayload{};
  }
  // Comes last, because the reset above puts the type back to live.
  line_.data_type = type;
}

void QuoteLine::update_change() {
  if (!line_.last || !line_.prior_close) {
    line_.change.reset();
    line_.change_pct.reset();
    return;
  }
  line_.change = *line_.last - *line_.prior_close;
  // The prior close is above zero whenever present, thanks to price_of(). A last of 10.5 against
  // 10 gives 0.5 and 5 per cent.
  line_.change_pct = *line_.change / *line_.prior_close * 100;
}

std::optional<QuoteUpdatePayload> QuoteLine::take_change() {
  // `taken_` starts empty and so differs from any line: the first call returns even a blank one. A
  // figure that moves and returns between two calls goes unreported.
  if (taken_ == line_) return std::nullopt;
  taken_ = line_;
  return line_;
}

}  // namespace quelmir::app
