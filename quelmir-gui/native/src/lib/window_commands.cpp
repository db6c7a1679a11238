#include "window_commands.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace quelmir::app {

namespace {

// Waits, without holding a runtime thread, for a change that the shell completes on its own
// thread; the coroutine resumes on its own executor.
template <class Start>
asio::awaitable<Result<void>> shell_change(Start start) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Result<void>)>(
      [start = std::move(start)](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared](Result<void> outcome) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, outcome = std::move(outcome)]() mutable {
            std::move (*shared)(std::move(outcome));
          });
        });
      },
      asio::use_awaitable);
}

}  // namespace

asio::awaitable<Result<void>> set_always_on_top(std::shared_ptr<AppHandle> app, std::string window,
                                                bool enabled) {
  co_return co_await shell_change(
      [&](AppHandle::Done done) { app->set_always_on_top(window, enabled, std::move(done)); });
}

asio::awaitable<Result<void>> close_window(std::shared_ptr<AppHandle> app, std::string window) {
  co_return co_await shell_change(
      [&](AppHandle::Done done) { app->close_window(window, std::move(done)); });
}

}  // namespace quelmir::app
