/*
 * Converts between the page's JSON text and the types used on the native side. Incoming messages
 * are checked from the outside in, and the first mismatch becomes an error text. Outgoing events
 * are built in two stages: each is serialized once into an entry, and a batch then joins finished
 * entries without parsing them again.
 */
#include "page_bridge.hpp"

#include <fmt/format.h>

namespace quelmir::app {

Result<Invocation> parse_invocation(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, which is not an object, so the
  // check below covers it too.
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

std::string event_dispatch_entry(std::string_view event, FeedNumber feed, const Json& payload) {
  return fmt::format("[{},{},{}]", dump_json(Json(event)), dump_json(payload), feed);
}

std::string event_dispatch_batch(std::span<const std::string> entries) {
  // Two brackets plus one byte per entry for commas, one more than needed: entries of 5 and 7
  // bytes reserve 16 and fill 15.
  std::size_t size = 2 + entries.size();
  for (const std::string& entry : entries) size += entry.size();
  std::string batch;
  batch.reserve(size);
  batch += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) batch += ',';
    batch += entries[i];
  }
  batch += ']';
  return batch;
}

}  // namespace quelmir::app
