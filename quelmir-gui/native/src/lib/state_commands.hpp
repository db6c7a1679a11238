#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "app_state.hpp"
#include "payloads.hpp"

namespace quelmir::app {

// A consistent snapshot of the five fields the page shows at start-up. Never fails.
asio::awaitable<StatePayload> get_state(std::shared_ptr<AppState> state);

}  // namespace quelmir::app
