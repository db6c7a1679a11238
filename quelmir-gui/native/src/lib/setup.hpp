#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <quelmir/config/args.hpp>

#include "app_handle.hpp"

namespace quelmir::app {

// The shell's setup hook: runs once on the main thread before any command is handled. Builds
// the shared state from the options, registers it with the shell for the commands, and hands
// it with the symbol option to the start-up connect. Has no failure of its own.
void setup(std::shared_ptr<AppHandle> app, asio::any_io_executor runtime, const Args& args);

}  // namespace quelmir::app
