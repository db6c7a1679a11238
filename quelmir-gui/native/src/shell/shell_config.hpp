#pragma once

#include <string>
#include <vector>

namespace quelmir::shell {

struct WindowConfig {
  std::string label;  // how the application finds the window again
  std::string title;
  std::string url;
  int width = 0;  // inner size at start, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool always_on_top = false;
};

// What the shell reads when it starts.
struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain application identifier
  WindowConfig window;
  // Scripts run in the page after the bridge, before the page's own: measurement probes of the
  // benchmarks. The application has none.
  std::vector<std::string> page_scripts;
};

}  // namespace quelmir::shell
