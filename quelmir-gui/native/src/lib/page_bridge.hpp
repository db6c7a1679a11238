#pragma once

#include "payloads.hpp"
#include <quelmir/result.hpp>

#include <span>
#include <string>
#include <string_view>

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

// One event for the page, `[name, payload's JSON text]`: both travel as JSON string literals
// (ASCII only), so no payload text is ever read as script.
std::string event_dispatch_entry(std::string_view event, const Json& payload);

// Script that hands events (entries as above) to the page's listeners, in order, in one call.
std::string event_dispatch_script(std::span<const std::string> entries);

}  // namespace quelmir::app
