/*
 * Builds the state that the shell and the start-up connect share, and registers it before the
 * connect starts, so both use one object.
 */
#include "setup.hpp"

#include <utility>

#include "app_state.hpp"
#include "feed_commands.hpp"

namespace quelmir::app {

void setup(std::shared_ptr<AppHandle> app, asio::any_io_executor runtime, const Args& args,
           std::optional<std::string> start_up_warning) {
  auto state = std::make_shared<AppState>(args, std::move(start_up_warning));
  app->manage(state);
  start_up_connect(std::move(runtime), std::move(app), std::move(state), args.symbol);
}

}  // namespace quelmir::app
