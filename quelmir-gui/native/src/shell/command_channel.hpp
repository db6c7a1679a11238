#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "../lib/command_router.hpp"
#include "../lib/page_bridge.hpp"

namespace quelmir::shell {

// Receives one command call of the page in `window`; answers through `reply`, once, from any
// thread.
using CommandHandler = std::function<void(app::Invocation invocation, std::string window,
                                          app::CommandRouter::Reply reply)>;

// The content manager of one window's page: injects the bridge script at document start and
// carries the page's command calls to `handler` and the replies back to their promises.
// `handler` must outlive the page.
WebKitUserContentManager* open_command_channel(const CommandHandler& handler, std::string window);

}  // namespace quelmir::shell
