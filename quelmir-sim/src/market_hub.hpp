#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "halt.hpp"
#include "market.hpp"
#include "market_clock.hpp"

namespace quelmir::sim {

// The markets of every symbol asked for, each opened on first use and then kept for good, so
// that every subscription and client sees the same book and a new request never restarts a walk.
// Whatever a market does goes to every listener; a listener picks the symbols it follows. No I/O:
// the caller says what time it is, or steps the markets itself.
class MarketHub {
 public:
  using Clock = MarketClock::Clock;
  using Listener = std::function<void(const std::string& symbol, const Market&, const Step&)>;

  // `rate` steps a second per market; 0 leaves the stepping to step_each(). `halt_plan` halts
  // every market at that time of its session.
  MarketHub(std::uint64_t seed, int venues_per_price, double rate,
            std::optional<HaltPlan> halt_plan = std::nullopt);

  // The symbol's market, deep enough for `rows` rows a side; the rows that takes go to the
  // listeners first. The start price and the grid count only when the market opens.
  const Market& open(const std::string& symbol, std::int64_t start_price_cents, int rows,
                     Clock::time_point now, const Grid& grid = {});
  const Market* find(const std::string& symbol) const;

  int listen(Listener listener);
  void forget(int listener_id);
  // Called when a market opens, so that whoever waits for next_due() looks again.
  void on_open(std::function<void()> opened) { opened_ = std::move(opened); }

  // Halts the symbol's market, if it is open, from now until `until`.
  void halt(const std::string& symbol, HaltKind kind, Clock::time_point until);
  // Starts and ends the halts due by `now`; advance() does so itself.
  void settle_halts(Clock::time_point now);

  // Steps every market as often as its clock says is due by `now`.
  void advance(Clock::time_point now);
  // One step of every market.
  void step_each();
  std::optional<Clock::time_point> next_due() const;

 private:
  struct Entry {
    Market market;
    MarketClock clock;
    Clock::time_point opened;
    // A halt that an event called, on top of the plan's.
    HaltKind called_halt = HaltKind::none;
    Clock::time_point called_halt_until{};
  };

  void tell(const std::string& symbol, const Market& market, const Step& step);

  const std::uint64_t seed_;
  const int venues_per_price_;
  const double rate_;
  const std::optional<HaltPlan> halt_plan_;
  std::map<std::string, std::unique_ptr<Entry>> markets_;
  std::map<int, Listener> listeners_;
  int next_listener_ = 1;
  std::function<void()> opened_;
};

}  // namespace quelmir::sim
