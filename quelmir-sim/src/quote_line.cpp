#include "quote_line.hpp"

#include <fmt/format.h>

#include "reports.hpp"

namespace quelmir::sim {

namespace {

namespace codec = ibkr::codec;

// The tick types of the figures a quote line shows, live and delayed.
struct TickTypes {
  int bid, ask, last, bid_size, ask_size, last_size, high, low, volume, close, open, last_time,
      halted;
};
constexpr TickTypes kLive{1, 2, 4, 0, 3, 5, 6, 7, 8, 9, 14, 45, 49};
constexpr TickTypes kDelayed{66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 88, 90};
constexpr int kRtVolume = 48;
// Bid and ask of a live line can be hit at once by an order: attribute bit 0, canAutoExecute.
constexpr int kCanAutoExecute = 1;

std::string rt_volume_text(std::optional<std::int64_t> price_cents,
                           std::optional<std::int64_t> size, std::int64_t time_ms,
                           const MarketDay& day, std::int64_t volume_unit) {
  return fmt::format("{};{};{};{};{:.8f};{}",
                     price_cents ? fmt::format("{}", dollars(*price_cents)) : std::string(),
                     size ? fmt::format("{}", *size) : std::string(), time_ms,
                     day.volume() / volume_unit, day.vwap(), size ? "true" : "false");
}

}  // namespace

void QuoteLine::on_trade(const Trade& trade, const MarketDay& day, std::int64_t time_ms) {
  last_trade_seconds_ = time_ms / 1000;
  if (settings_.rt_volume && !settings_.delayed) {
    prints_.push_back(
        rt_volume_text(trade.price_cents, trade.size, time_ms, day, settings_.volume_unit));
  }
}

QuoteLine::Shown QuoteLine::figures_of(const Market& market) const {
  const auto& book = market.book();
  const auto& day = market.day();
  Shown now;
  // An empty side is quoted as IB quotes one: price -1, size 0.
  now.bid_cents = book.best(Side::bid).value_or(-100);
  now.bid_size = book.size_at_best(Side::bid);
  now.ask_cents = book.best(Side::ask).value_or(-100);
  now.ask_size = book.size_at_best(Side::ask);
  now.trades = day.trades();
  now.last_cents = day.last_cents();
  now.last_size = day.last_size();
  now.last_time = last_trade_seconds_;
  now.high_cents = day.high_cents();
  now.low_cents = day.low_cents();
  now.volume_lots = day.volume() / settings_.volume_unit;
  now.halt = market.halt();
  return now;
}

std::vector<codec::ServerMessage> QuoteLine::sample(const Market& market, std::int64_t time_ms) {
  const auto& t = settings_.delayed ? kDelayed : kLive;
  const int id = settings_.req_id;
  const int quote_mask = settings_.delayed ? 0 : kCanAutoExecute;
  const auto now = figures_of(market);
  const bool first = !shown_;
  const Shown before = shown_.value_or(Shown{});
  std::vector<codec::ServerMessage> out;
  const auto price = [&](int type, std::int64_t cents, std::int64_t size, int mask = 0) {
    out.push_back(codec::TickPrice{id, type, dollars(cents), static_cast<double>(size), mask});
  };
  const auto size = [&](int type, std::int64_t shares) {
    out.push_back(codec::TickSize{id, type, static_cast<double>(shares)});
  };
  // A price tick carries its size; a size that changed alone goes as a size tick.
  const auto quote = [&](int price_type, int size_type, std::int64_t cents, std::int64_t shares,
                         std::int64_t cents_before, std::int64_t shares_before, int mask) {
    if (first || cents != cents_before) {
      price(price_type, cents, shares, mask);
    } else if (shares != shares_before) {
      size(size_type, shares);
    }
  };
  quote(t.bid, t.bid_size, now.bid_cents, now.bid_size, before.bid_cents, before.bid_size,
        quote_mask);
  quote(t.ask, t.ask_size, now.ask_cents, now.ask_size, before.ask_cents, before.ask_size,
        quote_mask);
  if (first || now.trades != before.trades) {
    // A print at the last price is a new last size; the price tick is for a new price.
    if (first || now.last_cents != before.last_cents) {
      price(t.last, now.last_cents, now.last_size);
    } else {
      size(t.last_size, now.last_size);
    }
  }
  if (now.last_time != 0 && now.last_time != before.last_time) {
    out.push_back(codec::TickString{id, t.last_time, std::to_string(now.last_time)});
  }
  if (first || now.high_cents != before.high_cents) price(t.high, now.high_cents, 0);
  if (first || now.low_cents != before.low_cents) price(t.low, now.low_cents, 0);
  if (first || now.volume_lots != before.volume_lots) size(t.volume, now.volume_lots);
  if (first) {
    price(t.close, market.day().prior_close_cents(), 0);
    price(t.open, market.day().open_cents(), 0);
  }
  if (first || now.halt != before.halt) {
    out.push_back(codec::TickGeneric{id, t.halted, static_cast<double>(now.halt)});
  }
  if (settings_.rt_volume && !settings_.delayed) {
    // The first tells where the day stands, without a print of its own.
    if (first)
      prints_.insert(prints_.begin(),
                     rt_volume_text({}, {}, time_ms, market.day(), settings_.volume_unit));
    for (auto& text : prints_) out.push_back(codec::TickString{id, kRtVolume, std::move(text)});
    prints_.clear();
  }
  shown_ = now;
  return out;
}

}  // namespace quelmir::sim
