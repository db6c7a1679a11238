#pragma once

#include <string>
#include <vector>

namespace quelmir::app {

// The whole life of the process: logging, options, the start-up line, then the desktop shell.
// Never returns: the process exits from within the shell's event loop when the window closes,
// or with a failure status when the shell cannot start. `page_scripts` run in the page before
// its own (benchmark probes; the application passes none).
[[noreturn]] void run(int argc, const char* const* argv,
                      std::vector<std::string> page_scripts = {});

}  // namespace quelmir::app
