/*
 * Writes a broker message to the log at one of two levels, chosen from its code alone, and passes
 * the text through outside_text() first.
 */
#include "gateway_log.hpp"

#include "quelmir/ibkr/broker_codes.hpp"
#include "quelmir/ibkr/client.hpp"
#include "quelmir/log/logging.hpp"
#include "quelmir/log/outside_text.hpp"

namespace quelmir::ibkr::detail {

namespace {

// Farm connections broken (market data, historical data, security definitions).
bool is_farm_outage(std::int32_t code) {
  return code == broker_code::market_data_farm_broken ||
         code == broker_code::historical_data_farm_broken ||
         code == broker_code::security_definition_farm_broken;
}

}  // namespace

void log_gateway_message(const codec::ErrorMessage& message) {
  // The outage test only matters for a code that is_notice_code() accepts, and moves it up to
  // WARN.
  if (is_notice_code(message.code) && !is_farm_outage(message.code)) {
    log::ibkr().info("Gateway notice {}: {}", message.code, log::outside_text(message.text));
  } else {
    log::ibkr().warn("Gateway error {}: {}", message.code, log::outside_text(message.text));
  }
}

}  // namespace quelmir::ibkr::detail
