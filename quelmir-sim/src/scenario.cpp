#include "scenario.hpp"

#include <fmt/format.h>

#include "line_parsing.hpp"

namespace quelmir::sim {

namespace {

using line_parsing::next_word;
using line_parsing::parse_number;

Result<ScenarioEvent> parse_line(std::string_view line, int number) {
  const auto fail = [number](std::string message) {
    return Error{fmt::format("line {}: {}", number, message)};
  };
  ScenarioEvent event;
  event.line = number;
  std::string_view rest = line;
  if (next_word(rest) != "after") return fail("expected 'after N depth|trades|messages ...'");
  const auto count = next_word(rest);
  if (!parse_number(count, event.after) || event.after < 0) {
    return fail(fmt::format("'{}' is not a message count", count));
  }
  const auto scope = next_word(rest);
  const auto action = next_word(rest);
  if (scope == "messages") {
    event.scope = ScenarioScope::messages;
    if (action == "drop") {
      event.action = ScenarioAction::drop;
    } else if (action == "malformed") {
      event.action = ScenarioAction::malformed;
    } else if (action == "oversized") {
      event.action = ScenarioAction::oversized;
    } else if (action == "stall") {
      event.action = ScenarioAction::stall;
    } else {
      return fail(
          fmt::format("unknown action '{}' (messages: drop, malformed, oversized, stall)", action));
    }
    if (!rest.empty()) return fail(fmt::format("unexpected '{}' after '{}'", rest, action));
    return event;
  }
  if (scope == "depth") {
    event.scope = ScenarioScope::depth;
  } else if (scope == "trades") {
    event.scope = ScenarioScope::trades;
  } else {
    return fail(fmt::format("unknown scope '{}' (depth, trades or messages)", scope));
  }
  if (action == "notice" && event.scope == ScenarioScope::depth) {
    event.action = ScenarioAction::notice;
  } else if (action == "error") {
    event.action = ScenarioAction::error;
  } else {
    return fail(fmt::format("unknown action '{}' ({})", action,
                            event.scope == ScenarioScope::depth ? "notice or error" : "error"));
  }
  const auto code = next_word(rest);
  if (!parse_number(code, event.code)) return fail(fmt::format("'{}' is not an error code", code));
  if (event.action == ScenarioAction::notice && (event.code < 2100 || event.code > 2199)) {
    return fail(fmt::format("notice code {} is outside 2100..2199", event.code));
  }
  event.text = std::string(rest);
  return event;
}

}  // namespace

Result<Scenario> parse_scenario(std::string_view text) {
  return line_parsing::parse_entries<ScenarioEvent>(text, parse_line);
}

Result<Scenario> load_scenario(const std::string& path) {
  return line_parsing::load_entries(path, "scenario file", parse_scenario);
}

std::string_view scenario_help() {
  return R"(Scenario file: one event per line, '#' starts a comment. N counts the depth messages
sent on each depth subscription, the trade messages of each tick-by-tick subscription, or
(for 'messages') every frame the sim has sent on the connection, its handshake reply included.
Each event fires once per subscription or connection, when its count is reached.
  after N depth notice CODE [TEXT]   ERR_MSG for the depth req_id, CODE in 2100..2199
  after N depth error CODE [TEXT]    ERR_MSG for the depth req_id; 317 also empties the sim's
                                     rows, which it then rebuilds with inserts
  after N trades error CODE [TEXT]   ERR_MSG for the tick-by-tick req_id
  after N messages drop              close the connection
  after N messages malformed         a MARKET_DEPTH_L2 frame with a non-numeric price
  after N messages oversized         a frame header announcing 0x1000000 bytes
  after N messages stall             half a frame, then nothing more
TEXT defaults to the code's usual text.)";
}

}  // namespace quelmir::sim
