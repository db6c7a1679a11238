#pragma once

#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <string>

#include "app_handle.hpp"
#include "page_bridge.hpp"

namespace quelmir::app {

// Maps the page's six commands to their handlers. Arguments are decoded on the calling thread,
// so a bad call never reaches a handler; a good call runs as a task on the runtime, never on
// the shell's thread.
class CommandRouter {
 public:
  // Called exactly once per call, from whichever thread finished it.
  using Reply = std::function<void(CommandOutcome)>;

  CommandRouter(asio::any_io_executor runtime, std::shared_ptr<AppHandle> app);

  // `window` is the label of the window whose page sent the call.
  void dispatch(Invocation invocation, std::string window, Reply reply) const;

 private:
  asio::any_io_executor runtime_;
  std::shared_ptr<AppHandle> app_;
};

}  // namespace quelmir::app
