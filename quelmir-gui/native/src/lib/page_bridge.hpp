#pragma once

#include <quelmir/result.hpp>
#include <span>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "payloads.hpp"

namespace quelmir::app {

// One command call as the page's bridge script posts it: {"command": name, "args": {...}}.
struct Invocation {
  std::string command;
  Json args = Json::object();
};

// A command's outcome: its JSON result (null for none) or an error text for the page.
using CommandOutcome = Result<Json>;

// Reads a message posted by the page. A malformed message is an error text for the caller.
Result<Invocation> parse_invocation(std::string_view text);

// The text the page's invoke() settles its promise from: {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}.
std::string reply_envelope(const CommandOutcome& outcome);

// The events reach the page as data, never as script: the shell calls one fixed function body
// with the burst's JSON text as its argument, so no payload is ever compiled, and the engine
// meets the same script text on every call.
inline constexpr const char* event_dispatch_body = "window.__orderstack_dispatch?.(events);";
inline constexpr const char* event_dispatch_argument = "events";

// One event for the page, `[name, payload, feed]` as JSON text (valid UTF-8: bytes that are not
// are replaced). The feed's number stays out of the payload, which is the event's own record.
std::string event_dispatch_entry(std::string_view event, FeedNumber feed, const Json& payload);

// The argument of one call: a JSON array of entries as above, handed to the page's listeners in
// order.
std::string event_dispatch_batch(std::span<const std::string> entries);

}  // namespace quelmir::app
