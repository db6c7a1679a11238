#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <quelmir/result.hpp>
#include <string>

#include "app_handle.hpp"

namespace quelmir::app {

// The commands that act on the window whose page sent them; the error is the shell's own text.
asio::awaitable<Result<void>> set_always_on_top(std::shared_ptr<AppHandle> app, std::string window,
                                                bool enabled);
asio::awaitable<Result<void>> close_window(std::shared_ptr<AppHandle> app, std::string window);

}  // namespace quelmir::app
