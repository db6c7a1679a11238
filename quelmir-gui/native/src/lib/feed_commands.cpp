// TEMPORARY stand-ins until the broker link is wired in: each feed command answers that the
// live feed is not available yet, and the start-up connect only says so in the log.
#include "feed_commands.hpp"

#include <quelmir/log/logging.hpp>

namespace quelmir::app {

namespace {

Error feed_unavailable() { return Error{"The live feed is not available yet"}; }

}  // namespace

asio::awaitable<Result<void>> connect(std::shared_ptr<AppHandle>, std::shared_ptr<AppState>,
                                      std::string) {
  co_return feed_unavailable();
}

asio::awaitable<Result<void>> disconnect(std::shared_ptr<AppHandle>, std::shared_ptr<AppState>) {
  co_return feed_unavailable();
}

asio::awaitable<Result<void>> set_depth(std::shared_ptr<AppHandle>, std::shared_ptr<AppState>,
                                        std::uint64_t) {
  co_return feed_unavailable();
}

void start_up_connect(asio::any_io_executor, std::shared_ptr<AppHandle>, std::shared_ptr<AppState>,
                      std::optional<std::string> symbol) {
  if (symbol) {
    log::gui().warn("Auto-connect to {} skipped: {}", *symbol, feed_unavailable().message);
  }
}

}  // namespace quelmir::app
