#pragma once

#include <functional>
#include <memory>
#include <quelmir/result.hpp>
#include <string>

#include "command_channel.hpp"
#include "gtk_app_handle.hpp"
#include "shell_config.hpp"

namespace quelmir::shell {

// The shell's name with the versions of the GTK and WebKitGTK in use, e.g.
// "GTK 3.24.38, WebKitGTK 2.50.6".
std::string name();

// The GTK 3 + WebKitGTK desktop shell: one window per configuration, the page served from the
// executable, commands routed to a handler and events sent to the page.
class Shell {
 public:
  // Connects to the display. The error is the toolkit's own text (for example when there is
  // no display).
  static Result<std::unique_ptr<Shell>> create(ShellConfig config);

  // The handle the application keeps: emit events, retitle and close windows, managed state.
  std::shared_ptr<app::AppHandle> handle() const { return handle_; }

  // Opens the window, starts loading its page, calls `setup` once on this thread before any
  // command is handled, then runs the event loop. When the last window closes the process
  // ends with status 0 from within the loop, without returning.
  [[noreturn]] void run(CommandHandler commands, std::function<void()> setup);

 private:
  explicit Shell(ShellConfig config);

  ShellConfig config_;
  std::shared_ptr<GtkAppHandle> handle_;
  CommandHandler commands_;
};

}  // namespace quelmir::shell
