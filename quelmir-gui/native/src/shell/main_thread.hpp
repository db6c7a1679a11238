#pragma once

#include <functional>

namespace quelmir::shell {

// The one road from any thread to the GTK thread: GTK and WebKit may only be touched there.
// Runs `task` on the main loop: at once when called on the GTK thread while the loop runs,
// otherwise queued behind what is already waiting.
void run_on_main_thread(std::function<void()> task);

}  // namespace quelmir::shell
