#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/result.hpp"

namespace quelmir::sim {

// What an event's count counts: depth messages of one depth subscription, trade messages of one
// tick-by-tick subscription, or every frame the sim has sent on the connection.
enum class ScenarioScope { depth, trades, messages };

enum class ScenarioAction {
  notice,     // ERR_MSG with a 2100..2199 code for the subscription
  error,      // ERR_MSG with any code for the subscription (317 also empties the sim's book)
  drop,       // close the connection
  malformed,  // a MARKET_DEPTH_L2 frame whose price is not a number
  oversized,  // a frame header announcing more than the largest frame
  stall,      // half a frame, then silence
  broker,     // ERR_MSG with id -1; 1100 pauses the connection's data, 1101 and 1102 end the pause
  silence,    // nothing more is sent, nothing answered; the socket stays open and is still read
  restart,    // the whole server drops every connection and stops listening for a while
  halt,       // the stream's symbol stops trading for a while (tick 49 on its quote lines)
};

struct ScenarioEvent {
  std::int64_t after = 0;
  ScenarioScope scope = ScenarioScope::depth;
  ScenarioAction action = ScenarioAction::drop;
  int code = 0;      // notice, error and broker; halt: its kind as tick 49 gives it (1 or 2)
  std::string text;  // notice, error and broker; empty means the code's usual text
  int line = 0;
  int seconds = 0;  // restart: how long the server does not listen; halt: how long it lasts

  friend bool operator==(const ScenarioEvent&, const ScenarioEvent&) = default;
};

using Scenario = std::vector<ScenarioEvent>;

// One event per line, '#' starts a comment:
//   after N depth notice CODE [TEXT] · after N depth|trades error CODE [TEXT] ·
//   after N messages drop|malformed|oversized|stall ·
//   after N depth|trades|messages broker CODE [TEXT] | silence | restart SECONDS ·
//   after N depth|trades halt general|volatility SECONDS
// Errors name the line: "line 3: unknown action 'explode'".
Result<Scenario> parse_scenario(std::string_view text);
Result<Scenario> load_scenario(const std::string& path);

// The scenario syntax as --help shows it.
std::string_view scenario_help();

}  // namespace quelmir::sim
