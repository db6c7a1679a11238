#pragma once

#include <cstdint>
#include <optional>
#include <quelmir/ibkr/quote_tick.hpp>
#include <string>
#include <string_view>

namespace quelmir::app {

// Whether the instrument trades: "none" (not halted), "halted", "volatility" (a volatility
// pause), "unknown" (not said, or the gateway does not know).
enum class HaltState { none, halted, volatility, unknown };
// What kind of figures the quote line holds. Only live ones are the market now.
enum class QuoteDataType { live, frozen, delayed, delayed_frozen, refused };

std::string_view halt_name(HaltState halt);
std::string_view data_type_name(QuoteDataType type);

// The quote line as the page gets it ("quote-update"). Volumes are in shares (contracts for a
// future); `change` and
// `change_pct` (in per cent) are against the prior close and absent unless both it and the
// last price are known.
struct QuoteUpdatePayload {
  std::optional<double> last;
  std::optional<std::int64_t> last_size;
  std::optional<double> change;
  std::optional<double> change_pct;
  std::optional<std::int64_t> volume;
  std::optional<double> vwap;
  std::optional<double> high;
  std::optional<double> low;
  std::optional<double> open;
  std::optional<double> prior_close;
  HaltState halt = HaltState::unknown;
  QuoteDataType data_type = QuoteDataType::live;
  // Why the figures are not live, in the gateway's words; none while they are.
  std::optional<std::string> reason;

  friend bool operator==(const QuoteUpdatePayload&, const QuoteUpdatePayload&) = default;
};

// One feed's quote line: the ticks of its quote subscription in, the line out. Figures of one
// kind are never shown as another's: when the data turns from delayed to live, or back, the
// figures start over, and a delayed tick marks the line delayed whatever was said before.
// Not thread-safe: one owner, the quote forwarding task.
class QuoteLine {
 public:
  // The broker counts a US stock's day volume in round lots of 100 shares, a future's in
  // contracts: what one unit of its volume is.
  static constexpr std::int64_t kSharesPerStockVolumeUnit = 100;
  explicit QuoteLine(std::int64_t volume_unit = kSharesPerStockVolumeUnit)
      : volume_unit_(volume_unit) {}

  void apply(const QuoteTick& tick);

  const QuoteUpdatePayload& line() const { return line_; }
  // The line when it differs from the one last taken, so that an unchanged line is not sent.
  std::optional<QuoteUpdatePayload> take_change();

 private:
  void apply_number(std::int32_t tick_type, double value);
  void apply_rt_volume(std::string_view text);
  void mark(QuoteDataType type);
  void update_change();

  std::int64_t volume_unit_;
  QuoteUpdatePayload line_;
  std::optional<QuoteUpdatePayload> taken_;
};

}  // namespace quelmir::app
