/*
 * Resolves a requested contract to the market that serves it, with its opening price, grid and
 * contract record. Futures go through futures_named and must match exactly one month; every other
 * security type is looked up by symbol alone as a stock.
 */
#include "instruments.hpp"

#include "symbols.hpp"

namespace quelmir::sim {

namespace {

// A level of an index future's book holds five to sixty contracts.
constexpr std::int64_t kFewestContractsAtLevel = 5;
constexpr int kMostExtraContractsAtLevel = 55;

}  // namespace

std::optional<Instrument> instrument_named(const ibkr::codec::Contract& contract, Date today) {
  if (contract.sec_type == "FUT") {
    auto records = futures_named(contract, today);
    if (records.size() != 1) return std::nullopt;
    const auto* root = find_future_root(records.front().symbol);
    // The record is moved last: braced initializers run left to right, so local_symbol is copied
    // out before the move empties it.
    return Instrument{records.front().local_symbol, root->start_price_cents,
                      Grid{root->tick_cents, 1, kFewestContractsAtLevel, kMostExtraContractsAtLevel,
                           root->exchange},
                      true, std::move(records.front())};
  }
  const auto* info = find_symbol(contract.symbol);
  if (!info) return std::nullopt;
  // A stock without records is still an instrument; its `record` just stays empty.
  Instrument stock{std::string(info->symbol), info->start_price_cents, Grid{}, false, {}};
  if (!info->records.empty()) stock.record = info->records.front();
  return stock;
}

}  // namespace quelmir::sim
