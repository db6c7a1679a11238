#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "market.hpp"
#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::sim {

// Day volume (ticks 8 and 74) goes out in round lots of 100 shares, while bid, ask and last sizes
// go out in shares. IB's tick-type table still gives volume as "US Stocks: multiplier 100"; the
// change of TWS 985 ("the bid, ask, and last size quotes are shown in shares (not in lots)")
// named those three sizes only; the contract's mdSizeMultiplier, which told clients the factor,
// left CONTRACT_DATA at server version 164 without the volume changing. Lines captured from live
// gateways agree: after the close of 2025-08-18 SPY showed volume 435077, QQQ 295226 and TLT
// 257166 beside bid sizes such as 12900, a hundredth of those funds' daily share volume, and a
// delayed AAPL line of April 2026 (ib_async issue 213) showed 138951 late in the morning. The
// client libraries (IB's own, @stoqey/ib) hand the number on unscaled. RT_VOLUME's running total
// goes out in the same lots and its print size in shares, like the last size: inferred, as no
// live capture of tick 48 since TWS 985 was found.
constexpr std::int64_t kSharesPerVolumeUnit = 100;
// A future's volume goes out in contracts, as its sizes do: no lots.
constexpr std::int64_t kContractsPerVolumeUnit = 1;

// One REQ_MKT_DATA subscription's ticks, without I/O or a clock: the gateway samples the market
// about every 250 ms and the line answers with what changed since the last sample, the first
// time with the whole picture (bid, ask, last, the day's range and volume, the prior close, the
// open, whether the symbol is halted). Delayed data goes out as the delayed tick types (66 to 76,
// 88, 90). With RT_VOLUME asked for (generic tick 233, live data only) every print since the last
// sample goes out as well.
class QuoteLine {
 public:
  struct Settings {
    int req_id = 0;
    bool delayed = false;
    bool rt_volume = false;
    std::int64_t volume_unit = kSharesPerVolumeUnit;
  };

  explicit QuoteLine(Settings settings) : settings_(settings) {}

  // A print of the market, at `time_ms` (ms since the Unix epoch); `day` already holds it.
  void on_trade(const Trade& trade, const MarketDay& day, std::int64_t time_ms);
  std::vector<ibkr::codec::ServerMessage> sample(const Market& market, std::int64_t time_ms);

  int req_id() const { return settings_.req_id; }

 private:
  // The figures the client holds, as last sent.
  struct Shown {
    std::int64_t bid_cents = 0;
    std::int64_t bid_size = 0;
    std::int64_t ask_cents = 0;
    std::int64_t ask_size = 0;
    std::int64_t trades = 0;
    std::int64_t last_cents = 0;
    std::int64_t last_size = 0;
    std::int64_t last_time = 0;
    std::int64_t high_cents = 0;
    std::int64_t low_cents = 0;
    std::int64_t volume_lots = 0;
    HaltKind halt = HaltKind::none;
  };

  Shown figures_of(const Market& market) const;

  Settings settings_;
  std::optional<Shown> shown_;
  std::int64_t last_trade_seconds_ = 0;
  std::vector<std::string> prints_;  // RT_VOLUME texts due out
};

}  // namespace quelmir::sim
