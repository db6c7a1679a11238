#include "scenario.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace quelmir::sim {

namespace {

constexpr std::string_view kSpaces = " \t\r";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpaces) - first + 1);
}

// Splits off the next word; `rest` keeps what follows, leading spaces removed.
std::string_view next_word(std::string_view& rest) {
  const auto end = rest.find_first_of(kSpaces);
  const auto word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : trim(rest.substr(end));
  return word;
}

template <class T>
bool parse_number(std::string_view word, T& out) {
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc{} && ptr == word.data() + word.size();
}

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
  Scenario scenario;
  int number = 0;
  for (std::size_t start = 0; start <= text.size(); ++number) {
    const auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    auto event = parse_line(line, number + 1);
    if (!event) return event.error();
    scenario.push_back(std::move(*event));
  }
  return scenario;
}

Result<Scenario> load_scenario(const std::string& path) {
  std::ifstream in(path);
  if (!in) return Error{fmt::format("cannot read scenario file {}", path)};
  std::ostringstream text;
  text << in.rdbuf();
  auto scenario = parse_scenario(text.str());
  if (!scenario) return Error{fmt::format("{}: {}", path, scenario.error().message)};
  return scenario;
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
