/*
 * Keeps one market per symbol, each with its own clock, and passes every change to all listeners.
 * open() creates or deepens a market; advance() settles the halts, then takes the steps each clock
 * says are due; tell() delivers each step. Callers supply the time, so nothing here reads a clock.
 */
#include "market_hub.hpp"

#include <vector>

namespace quelmir::sim {

MarketHub::MarketHub(std::uint64_t seed, int venues_per_price, double rate,
                     std::optional<HaltPlan> halt_plan)
    : seed_(seed), venues_per_price_(venues_per_price), rate_(rate), halt_plan_(halt_plan) {}

const Market& MarketHub::open(const std::string& symbol, std::int64_t start_price_cents, int rows,
                              Clock::time_point now, const Grid& grid) {
  // operator[] leaves a null pointer for a new symbol, which marks it as not yet opened. For a
  // known symbol the price and grid passed in are ignored.
  auto& entry = markets_[symbol];
  if (!entry) {
    entry = std::make_unique<Entry>(Entry{Market(seed_, start_price_cents, venues_per_price_, grid),
                                          MarketClock(rate_ > 0 ? rate_ : 1, now), now});
    // Called once the entry is in place, so a callback that asks next_due() already sees the new
    // market's clock.
    if (opened_) opened_();
  }
  // Rows added for one subscriber reach every listener, as steps without a trade, so followers'
  // copies of the book stay in line.
  for (const auto& change : entry->market.reserve(rows)) {
    tell(symbol, entry->market, Step{change, std::nullopt});
  }
  return entry->market;
}

const Market* MarketHub::find(const std::string& symbol) const {
  const auto it = markets_.find(symbol);
  return it == markets_.end() ? nullptr : &it->second->market;
}

// Ids only count up, so a forgotten one is not handed out again.
int MarketHub::listen(Listener listener) {
  listeners_.emplace(next_listener_, std::move(listener));
  return next_listener_++;
}

void MarketHub::forget(int listener_id) {
  listeners_.erase(listener_id);
}

void MarketHub::halt(const std::string& symbol, HaltKind kind, Clock::time_point until) {
  const auto it = markets_.find(symbol);
  if (it == markets_.end()) return;
  auto& entry = *it->second;
  entry.called_halt = kind;
  entry.called_halt_until = until;
  // Takes effect at once; from the next settle_halts() on, `until` decides. Calling with `none`
  // drops a called halt, but a planned one still in its window comes back then.
  entry.market.set_halt(kind);
}

// Works out each market's state afresh, so halts end without being cleared. With `after` 10 s and
// `length` 5 s, a market is halted from 10 s up to, but not at, 15 s after it opened. A called
// halt overrides the planned kind while it lasts.
void MarketHub::settle_halts(Clock::time_point now) {
  for (auto& [symbol, entry] : markets_) {
    auto kind = HaltKind::none;
    if (halt_plan_) {
      const auto from = entry->opened + halt_plan_->after;
      if (now >= from && now < from + halt_plan_->length) kind = halt_plan_->kind;
    }
    if (entry->called_halt != HaltKind::none && now < entry->called_halt_until) {
      kind = entry->called_halt;
    }
    entry->market.set_halt(kind);
  }
}

void MarketHub::advance(Clock::time_point now) {
  // Settled before stepping, because a halted market must not print; all steps caught up in this
  // call share the state as of `now`.
  settle_halts(now);
  for (auto& [symbol, entry] : markets_) {
    for (auto due = entry->clock.take_due(now); due > 0; --due) {
      tell(symbol, entry->market, entry->market.step());
    }
  }
}

// Steps every market once, whatever its clock says, and leaves the halts as last set.
void MarketHub::step_each() {
  for (auto& [symbol, entry] : markets_) tell(symbol, entry->market, entry->market.step());
}

// The earliest step due in any market, or nothing while no market is open.
std::optional<MarketHub::Clock::time_point> MarketHub::next_due() const {
  std::optional<Clock::time_point> due;
  for (const auto& [symbol, entry] : markets_) {
    if (!due || entry->clock.next() < *due) due = entry->clock.next();
  }
  return due;
}

void MarketHub::tell(const std::string& symbol, const Market& market, const Step& step) {
  // A listener may forget itself or another while it hears this.
  std::vector<int> ids;
  // Each id is looked up again before its call, so a listener forgotten meanwhile is skipped, and
  // one added meanwhile first hears the next step.
  for (const auto& [id, listener] : listeners_) ids.push_back(id);
  for (const int id : ids) {
    const auto it = listeners_.find(id);
    if (it != listeners_.end()) it->second(symbol, market, step);
  }
}

}  // namespace quelmir::sim
