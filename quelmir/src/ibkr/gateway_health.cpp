/*
 * Folds broker codes and link, data and readability events into flags, and derives one view from
 * them: the highest-ranked reason to call the gateway stale, or the default view when no flag is
 * set. Each handler takes the view before touching its flag and compares it afterwards, so an
 * event hidden behind a higher-ranked reason reports no change.
 */
#include "quelmir/ibkr/gateway_health.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <iterator>
#include <utility>

#include "quelmir/ibkr/broker_codes.hpp"

namespace quelmir::ibkr {
namespace {

// The gateway's farms: it reports each one broken and, later, OK again under its own codes.
// Listed in order of importance to a depth feed.
struct Farm {
  std::int32_t broken_code;
  std::int32_t ok_code;
  const char* broken_text;
};
// The position here is also the index into farm_broken_, so the two must agree in length and
// order.
constexpr Farm kFarms[] = {
    {broker_code::market_data_farm_broken, broker_code::market_data_farm_ok,
     "market data farm broken"},
    {broker_code::historical_data_farm_broken, broker_code::historical_data_farm_ok,
     "historical data farm broken"},
    {broker_code::security_definition_farm_broken, broker_code::security_definition_farm_ok,
     "security definition farm broken"},
};

}  // namespace

GatewayHealth::Reaction GatewayHealth::on_broker_code(std::int32_t code) {
  const auto before = view();
  switch (code) {
    case broker_code::servers_unreachable:
      servers_unreachable_ = true;
      break;
    case broker_code::servers_back_data_lost:
      servers_unreachable_ = false;
      // Asks for resubscription even when the view stays the same, for instance while a silent
      // link still hides the server state.
      return reaction_since(before, true);
    case broker_code::servers_back_data_kept:
      servers_unreachable_ = false;
      break;
    case broker_code::competing_live_session:
      // No broker code clears this flag; on_data() does, once data arrives.
      competing_session_ = true;
      break;
    default:
      // A code that matches no farm leaves the flags alone, so the reaction reports no change.
      for (std::size_t i = 0; i < std::size(kFarms); ++i) {
        if (code == kFarms[i].broken_code) farm_broken_[i] = true;
        if (code == kFarms[i].ok_code) farm_broken_[i] = false;
      }
  }
  return reaction_since(before);
}

GatewayHealth::Reaction GatewayHealth::on_link_silent() {
  const auto before = view();
  link_silent_ = true;
  return reaction_since(before);
}

GatewayHealth::Reaction GatewayHealth::on_link_alive() {
  const auto before = view();
  link_silent_ = false;
  return reaction_since(before);
}

GatewayHealth::Reaction GatewayHealth::on_data() {
  const auto before = view();
  competing_session_ = false;
  return reaction_since(before);
}

GatewayHealth::Reaction GatewayHealth::on_unreadable(std::string reason) {
  const auto before = view();
  // The text doubles as the flag: an empty reason would count as readable in view().
  unreadable_ = std::move(reason);
  return reaction_since(before);
}

GatewayHealth::Reaction GatewayHealth::on_readable() {
  const auto before = view();
  unreadable_.clear();
  return reaction_since(before);
}

// The order of the tests is the ranking. With a silent link and a broken farm the view names the
// link; once the link is alive again it names the farm, still stale but for another reason.
GatewayHealthView GatewayHealth::view() const {
  auto stale = [](std::string reason) {
    return GatewayHealthView{HealthKind::stale, std::move(reason)};
  };
  // No count of seconds: it would stand still in the reason; the page counts the silence.
  if (link_silent_) return stale("no data from the gateway");
  if (servers_unreachable_)
    return stale(fmt::format("IB servers unreachable ({})", broker_code::servers_unreachable));
  if (competing_session_)
    return stale(fmt::format("competing live session ({})", broker_code::competing_live_session));
  if (!unreadable_.empty()) return stale(unreadable_);
  // Only the first broken farm in table order is named, so a later one breaking too does not alter
  // the view.
  for (std::size_t i = 0; i < std::size(kFarms); ++i) {
    if (farm_broken_[i])
      return stale(fmt::format("{} ({})", kFarms[i].broken_text, kFarms[i].broken_code));
  }
  return {};
}

GatewayHealth::Reaction GatewayHealth::reaction_since(const GatewayHealthView& before,
                                                      bool resubscribe) const {
  return {view() != before, resubscribe};
}

}  // namespace quelmir::ibkr
