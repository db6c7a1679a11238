#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <quelmir/config/args.hpp>
#include <quelmir/log/logging.hpp>
#include <quelmir/log/outside_text.hpp>
#include <quelmir/runtime/runtime.hpp>
#include <utility>

#include "lib/app_handle.hpp"
#include "lib/command_router.hpp"
#include "lib/setup.hpp"
#include "shell/shell.hpp"

namespace quelmir::app {

namespace {

shell::ShellConfig app_config() {
  return shell::ShellConfig{
      .product_name = "Orderstack",
      .version = QUELMIR_VERSION,
      .identifier = "dev.orderstack.Quelmir",
      .window =
          shell::WindowConfig{
              .label = std::string(kMainWindow),
              .title = "Orderstack",
              .url = "quelmir://app/index.html",
              .width = 1100,
              .height = 600,
              .min_width = 700,
              .min_height = 300,
          },
      .page_scripts = {},
  };
}

[[noreturn]] void fail(const Error& error) {
  // Buffered standard output is written first so that it precedes the error text where both reach
  // one terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "An error occurred while running the desktop application: %s\n",
               error.message.c_str());
  std::exit(EXIT_FAILURE);
}

}  // namespace

void run(int argc, const char* const* argv, std::vector<std::string> page_scripts) {
  log::install();
  const ParsedArgs parsed = parse_args(argc, argv);
  const Args& args = parsed.args;
  log::gui().info("Starting Quelmir GUI ({})", shell::name());
  // A mistyped option would otherwise open a window that silently ignores it; the window says
  // so as well, for a viewer started from a menu or a script.
  const std::optional<std::string> warning = start_up_warning(parsed);
  if (warning) {
    std::fflush(stdout);
    std::fprintf(stderr, "quelmir: %s\n", warning->c_str());
    log::gui().warn("{}", log::outside_text(*warning));
  }

  shell::ShellConfig config = app_config();
  config.page_scripts = std::move(page_scripts);
  auto shell = shell::Shell::create(std::move(config));
  if (!shell) fail(shell.error());
  std::shared_ptr<AppHandle> app = (*shell)->handle();

  // Never destroyed: the process ends from inside the event loop with its tasks still running.
  runtime::Runtime runtime;
  CommandRouter router(runtime.executor(), app);
  (*shell)->run(
      [&router](Invocation invocation, std::string window, CommandRouter::Reply reply) {
        router.dispatch(std::move(invocation), std::move(window), std::move(reply));
      },
      [&] { setup(app, runtime.executor(), args, warning); });
}

}  // namespace quelmir::app
