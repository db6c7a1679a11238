#pragma once

#include <asio/any_io_executor.hpp>

#include "market_hub.hpp"

namespace quelmir::sim {

// Steps the shared markets on time, whoever listens: the only clock of a simulator whose
// markets all its clients share.
void start_market_ticker(asio::any_io_executor executor, MarketHub& hub);

}  // namespace quelmir::sim
