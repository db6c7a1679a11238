/*
 * Turns scenario text into ScenarioEvent values. parse_scenario gives parse_line to the shared
 * line reader; parse_line takes a line word by word, settles the scope, then looks the action up
 * among those the scope allows, and stops at the first word that does not fit. load_scenario sends
 * a file through the same rules. The result is plain data: GatewayCore later compares each event's
 * count with its own running counts and carries out the action.
 */
#include "scenario.hpp"

#include <fmt/format.h>

#include <optional>

#include "halt.hpp"
#include "line_parsing.hpp"

namespace quelmir::sim {

namespace {

using line_parsing::next_word;
using line_parsing::parse_number;

// The actions any scope may trigger: they act on the connection or the server, not a stream.
std::optional<ScenarioAction> connection_wide(std::string_view action) {
  if (action == "broker") return ScenarioAction::broker;
  if (action == "silence") return ScenarioAction::silence;
  if (action == "restart") return ScenarioAction::restart;
  return std::nullopt;
}

// These act on the connection's socket or raw bytes, so they are accepted only when the count is
// of the connection's frames.
std::optional<ScenarioAction> messages_action(std::string_view action) {
  if (action == "drop") return ScenarioAction::drop;
  if (action == "malformed") return ScenarioAction::malformed;
  if (action == "oversized") return ScenarioAction::oversized;
  if (action == "stall") return ScenarioAction::stall;
  return std::nullopt;
}

// Both stream scopes may halt because each stream has a symbol to halt; under messages there is
// none, and fire_connection_event does nothing for a halt. A notice is for depth alone, so 'after
// 3 trades notice 2152' gets nullopt here and ends as an unknown action.
std::optional<ScenarioAction> stream_action(ScenarioScope scope, std::string_view action) {
  if (action == "notice" && scope == ScenarioScope::depth) return ScenarioAction::notice;
  if (action == "error") return ScenarioAction::error;
  if (action == "halt") return ScenarioAction::halt;
  return std::nullopt;
}

// The list an unknown-action error shows. It is written by hand, so an action added to one of the
// lookups above has to be added here and in scenario_help() too.
std::string_view actions_of(ScenarioScope scope) {
  switch (scope) {
    case ScenarioScope::messages:
      return "messages: drop, malformed, oversized, stall, broker, silence, restart";
    case ScenarioScope::depth:
      return "notice, error, halt, broker, silence or restart";
    case ScenarioScope::trades:
      return "error, halt, broker, silence or restart";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler that checks
  // enums can point out a new scope left without a case.
  return {};
}

// Each next_word call takes one word off the front of `rest`, so the order of the calls is the
// grammar. For example, 'after 10 trades halt volatility 30' gives after 10, scope trades, action
// halt, code 2 and seconds 30.
Result<ScenarioEvent> parse_line(std::string_view line, int number) {
  const auto fail = [number](std::string message) {
    return Error{fmt::format("line {}: {}", number, message)};
  };
  ScenarioEvent event;
  event.line = number;
  std::string_view rest = line;
  if (next_word(rest) != "after") return fail("expected 'after N depth|trades|messages ...'");
  const auto count = next_word(rest);
  // Events fire when a running count equals N exactly, so 0 is allowed while a negative N, which
  // no count reaches, is refused.
  if (!parse_number(count, event.after) || event.after < 0) {
    return fail(fmt::format("'{}' is not a message count", count));
  }
  const auto scope = next_word(rest);
  if (scope == "messages") {
    event.scope = ScenarioScope::messages;
  } else if (scope == "depth") {
    event.scope = ScenarioScope::depth;
  } else if (scope == "trades") {
    event.scope = ScenarioScope::trades;
  } else {
    return fail(fmt::format("unknown scope '{}' (depth, trades or messages)", scope));
  }
  const auto action = next_word(rest);
  // The actions open to any scope are tried first; only when none matches does the scope decide
  // which lookup applies.
  auto kind = connection_wide(action);
  if (!kind) {
    kind = event.scope == ScenarioScope::messages ? messages_action(action)
                                                  : stream_action(event.scope, action);
  }
  if (!kind) {
    return fail(fmt::format("unknown action '{}' ({})", action, actions_of(event.scope)));
  }
  event.action = *kind;
  switch (event.action) {
    case ScenarioAction::notice:
    case ScenarioAction::error:
    case ScenarioAction::broker: {
      const auto code = next_word(rest);
      if (!parse_number(code, event.code)) {
        return fail(fmt::format("'{}' is not an error code", code));
      }
      // The range holds for notices only and includes both ends: 2100 and 2199 pass, 2200 fails.
      // Error and broker events take any code that parses, 317 or 1100 included.
      if (event.action == ScenarioAction::notice && (event.code < 2100 || event.code > 2199)) {
        return fail(fmt::format("notice code {} is outside 2100..2199", event.code));
      }
      // A gateway says nothing before its hello, and the error's layout depends on the version.
      if (event.action == ScenarioAction::broker && event.scope == ScenarioScope::messages &&
          event.after == 0) {
        return fail("a broker message cannot come before the server hello (N of 1 or more)");
      }
      // Free text may hold several words, so it takes all that is left of the line, and the return
      // skips the check for leftover words below. With no text the string stays empty.
      event.text = std::string(rest);
      return event;
    }
    case ScenarioAction::halt: {
      // This `kind` is the halt's own and hides the action's `kind` from further up.
      auto kind = parse_halt_kind(next_word(rest));
      if (!kind) return fail(kind.error().message);
      // A halt has no error code, so the code field carries its kind; halt_market casts it back to
      // HaltKind.
      event.code = static_cast<int>(*kind);
      const auto seconds = next_word(rest);
      // One second is the shortest halt: 0 and negative numbers are refused, as they are for a
      // restart.
      if (!parse_number(seconds, event.seconds) || event.seconds < 1) {
        return fail(fmt::format("'{}' is not a number of seconds", seconds));
      }
      break;
    }
    case ScenarioAction::restart: {
      const auto seconds = next_word(rest);
      if (!parse_number(seconds, event.seconds) || event.seconds < 1) {
        return fail(fmt::format("'{}' is not a number of seconds", seconds));
      }
      break;
    }
    // Drop, malformed, oversized, stall and silence take no arguments and go straight to the check
    // below.
    default:
      break;
  }
  // Whatever the action did not consume is an error rather than ignored, so 'after 3 messages drop
  // now' is refused.
  if (!rest.empty()) return fail(fmt::format("unexpected '{}' after '{}'", rest, action));
  return event;
}

}  // namespace

Result<Scenario> parse_scenario(std::string_view text) {
  return line_parsing::parse_entries<ScenarioEvent>(text, parse_line);
}

Result<Scenario> load_scenario(const std::string& path) {
  // The parser is passed in, so a file and a text in memory obey the same rules.
  return line_parsing::load_entries(path, "scenario file", parse_scenario);
}

// add_options() prints this as the footer of --help. Nothing derives it from parse_line, so a
// change to the grammar has to be repeated here.
std::string_view scenario_help() {
  return R"(Scenario file: one event per line, '#' starts a comment. N counts the depth messages
sent on each depth subscription, the trade messages of each tick-by-tick subscription, or
(for 'messages') every frame the sim has sent on the connection, its handshake reply included.
Each event fires once per subscription or connection, when its count is reached.
  after N depth notice CODE [TEXT]   ERR_MSG for the depth req_id, CODE in 2100..2199
  after N depth error CODE [TEXT]    ERR_MSG for the depth req_id; 317 also empties the sim's
                                     rows, which it then rebuilds with inserts; 316 (halted)
                                     ends the stream, the client must request it again; any
                                     other code (10197...) leaves the stream running
  after N trades error CODE [TEXT]   ERR_MSG for the tick-by-tick req_id
  after N depth|trades halt KIND SECONDS
                                     the subscription's symbol halts for SECONDS: no trades,
                                     tick 49 on its quote lines 1 (KIND general) or 2
                                     (volatility), then 0 again
  after N messages drop              close the connection
  after N messages malformed         a MARKET_DEPTH_L2 frame with a non-numeric price
  after N messages oversized         a frame header announcing 0x1000000 bytes
  after N messages stall             half a frame, then nothing more
Any scope can also trigger these, once per subscription or connection as above:
  after N SCOPE broker CODE [TEXT]   ERR_MSG with id -1, tied to no request. 1100 (link lost)
                                     pauses all market data of the connection, requests are
                                     still answered; 1101 (restored, data lost) forgets every
                                     depth and tick-by-tick subscription silently, new requests
                                     stream; 1102 (restored, data maintained) resumes them.
                                     Other codes (2103, 2104, 2105, 10197...) are only messages.
                                     Under 'messages', N is 1 or more (after the server hello)
  after N SCOPE silence              send nothing more and answer nothing, not even the
                                     current time; the socket stays open and is still read
  after N SCOPE restart SECONDS      the server drops every connection and does not listen
                                     (connections are refused) for SECONDS, then listens again
                                     on the same port; new connections start the scenario afresh
TEXT defaults to the code's usual text.)";
}

}  // namespace quelmir::sim
