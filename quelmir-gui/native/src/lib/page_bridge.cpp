#include "page_bridge.hpp"

#include <fmt/format.h>

namespace quelmir::app {

namespace {

// A JSON string literal is also a script string literal once everything outside ASCII is
// escaped (U+2028 and U+2029 end a line in older script engines).
std::string script_string_literal(std::string_view text) {
  return Json(text).dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

}  // namespace

Result<Invocation> parse_invocation(std::string_view text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) {
    return Error{"Malformed command message: not a JSON object"};
  }
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    return Error{"Malformed command message: \"command\" must be a string"};
  }
  Invocation invocation{command->get<std::string>()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return Error{fmt::format("Arguments of command {} must be an object", invocation.command)};
    }
    invocation.args = std::move(*args);
  }
  return invocation;
}

std::string reply_envelope(const CommandOutcome& outcome) {
  Json reply = Json::object();
  reply["ok"] = outcome.ok();
  if (outcome.ok()) {
    reply["value"] = outcome.value();
  } else {
    reply["error"] = outcome.error().message;
  }
  return dump_json(reply);
}

std::string event_dispatch_entry(std::string_view event, const Json& payload) {
  return fmt::format("[{},{}]", script_string_literal(event),
                     script_string_literal(dump_json(payload)));
}

std::string event_dispatch_script(std::span<const std::string> entries) {
  constexpr std::string_view head = "window.__orderstack_dispatch?.([";
  constexpr std::string_view tail = "]);";
  std::size_t size = head.size() + tail.size() + entries.size();
  for (const std::string& entry : entries) size += entry.size();
  std::string script;
  script.reserve(size);
  script += head;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) script += ',';
    script += entries[i];
  }
  script += tail;
  return script;
}

}  // namespace quelmir::app
