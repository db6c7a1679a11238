#pragma once

namespace quelmir::app {

// The whole life of the process: logging, options, the start-up line, then the desktop shell.
// Never returns: the process exits from within the shell's event loop when the window closes,
// or with a failure status when the shell cannot start.
[[noreturn]] void run(int argc, const char* const* argv);

}  // namespace quelmir::app
