#pragma once

#include <webkit2/webkit2.h>

namespace quelmir::shell {

// Carries what the page writes to its console (the bridge script hands on every console call)
// into the application's log. WebKitGTK tells the UI process nothing of the console itself.
void forward_page_console(WebKitUserContentManager* content);

}  // namespace quelmir::shell
