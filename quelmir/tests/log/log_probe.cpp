// Logs a fixed set of records through the installed facility; the mode is the first argument.
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quelmir/log/logging.hpp"

namespace {

namespace log = quelmir::log;

// The first record comes before the install on purpose: the expected output leaves it out, along
// with the trace and debug records.
void lines() {
  log::gui().info("before install");
  log::install();
  log::gui().trace("trace record");
  log::gui().debug("debug record");
  log::gui().info("Starting Quelmir GUI ({})", "probe");
  log::gui().warn("warn record");
  log::gui().error("error record");
  log::gui().critical("critical record");
  log::ibkr().info("Connected with client ID {}", 1100);
  log::forward(spdlog::level::debug, "GLib", "forwarded debug");
  log::forward(spdlog::level::info, "WebKit", "forwarded info");
  log::forward(spdlog::level::warn, "GLib-GIO", "forwarded {} braces");
}

// The message of the second failure is logged through the first install, which shows that the
// facility still works afterwards.
void install_twice() {
  log::install();
  try {
    log::install();
  } catch (const std::runtime_error& error) {
    log::gui().info("second install: {}", error.what());
  }
}

// With 4 threads of 250 lines this writes 1000 lines, each with 200 filler characters. The workers
// are declared last, so their destructors join them before the filler they refer to goes.
void threads(int thread_count, int lines_per_thread) {
  log::install();
  const std::string filler(200, 'x');
  std::vector<std::jthread> workers;
  for (int t = 0; t < thread_count; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    workers.emplace_back([&, t] {
      auto& target = log::target("worker" + std::to_string(t));
      for (int i = 0; i < lines_per_thread; ++i) target.info("line {} {}", i, filler);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "lines") {
    lines();
  } else if (mode == "install-twice") {
    install_twice();
  } else if (mode == "threads") {
    threads(4, 250);
  } else {
    // A mode that matches none exits with 2, which the caller's check of the exit status reports
    // as a failure.
    return 2;
  }
  return 0;
}
