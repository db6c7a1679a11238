#pragma once

// A gateway that is not the broker (the simulator, or its replay of a recording) says so at
// the start of every connection, before the managed accounts, in a message any TWS API client
// takes in its stride: an error message tied to no request, with a code in the gateway's
// notice band, which ends nothing. The broker keeps adding codes to that band, so the text's
// opening words are part of the mark as well: a notice of the broker's own can never make a
// real feed look simulated.

#include <cstdint>
#include <string_view>

#include "quelmir/ibkr/codec/messages.hpp"

namespace quelmir::ibkr::codec {

inline constexpr std::int32_t kSimulatorNoticeCode = 2199;
inline constexpr std::string_view kSimulatorNoticeMark = "Simulated gateway";

inline bool is_simulator_notice(const ErrorMessage& message) {
  return message.id == -1 && message.code == kSimulatorNoticeCode &&
         std::string_view(message.text).starts_with(kSimulatorNoticeMark);
}

}  // namespace quelmir::ibkr::codec
