#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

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

  // `rate` steps a second per market; 0 leaves the stepping to step_each().
  MarketHub(std::uint64_t seed, int venues_per_price, double rate);

  // The symbol's market, deep enough for `rows` rows a side; the rows that takes go to the
  // listeners first.
  const Market& open(const std::string& symbol, std::int64_t start_price_cents, int rows,
                     Clock::time_point now);
  const Market* find(const std::string& symbol) const;

  int listen(Listener listener);
  void forget(int listener_id);
  // Called when a market opens, so that whoever waits for next_due() looks again.
  void on_open(std::function<void()> opened) { opened_ = std::move(opened); }

  // Steps every market as often as its clock says is due by `now`.
  void advance(Clock::time_point now);
  // One step of every market.
  void step_each();
  std::optional<Clock::time_point> next_due() const;

 private:
  struct Entry {
    Market market;
    MarketClock clock;
  };

  void tell(const std::string& symbol, const Market& market, const Step& step);

  const std::uint64_t seed_;
  const int venues_per_price_;
  const double rate_;
  std::map<std::string, std::unique_ptr<Entry>> markets_;
  std::map<int, Listener> listeners_;
  int next_listener_ = 1;
  std::function<void()> opened_;
};

}  // namespace quelmir::sim
