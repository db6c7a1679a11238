#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <quelmir/config/args.hpp>
#include <string>

#include "app_handle.hpp"

namespace quelmir::app {

// The shell's setup hook: runs once on the main thread before any command is handled. Builds
// the shared state from the options (and what the page must say of the command line, if
// anything), registers it with the shell for the commands, and hands it with the symbol option
// to the start-up connect. Has no failure of its own.
void setup(std::shared_ptr<AppHandle> app, asio::any_io_executor runtime, const Args& args,
           std::optional<std::string> start_up_warning = std::nullopt);

}  // namespace quelmir::app
