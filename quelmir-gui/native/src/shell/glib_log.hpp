#pragma once

namespace quelmir::shell {

// Sends the log records of GLib, GTK and WebKit to the application's log: same output, same
// threshold, the GLib log domain as the target. Call once, before GTK starts.
void forward_glib_log();

}  // namespace quelmir::shell
