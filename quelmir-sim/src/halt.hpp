#pragma once

#include <chrono>
#include <string_view>

#include "quelmir/result.hpp"

namespace quelmir::sim {

// A trading halt as tick 49 reports it: 1 a general halt, 2 a volatility (LULD) pause.
enum class HaltKind : int { none = 0, general = 1, volatility = 2 };

// A halt at a fixed time of every symbol's session: `after` the symbol's market opened, for
// `length`.
struct HaltPlan {
  std::chrono::steady_clock::duration after{};
  std::chrono::steady_clock::duration length{};
  HaltKind kind = HaltKind::general;

  friend bool operator==(const HaltPlan&, const HaltPlan&) = default;
};

// "general" or "volatility".
Result<HaltKind> parse_halt_kind(std::string_view word);
// "AFTER,SECONDS[,general|volatility]", both numbers in seconds.
Result<HaltPlan> parse_halt_plan(std::string_view text);

}  // namespace quelmir::sim
