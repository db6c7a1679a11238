#pragma once

#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::ibkr::detail {

// Messages of the whole connection (id -1: farm status, connectivity): they end nothing, the
// log is their only reader. Warnings that say all is well go out at INFO, the rest at WARN.
void log_gateway_message(const codec::ErrorMessage& message);

}  // namespace quelmir::ibkr::detail
