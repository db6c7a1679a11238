#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelmir::log::testing {

// Runs the probe program in `mode` under `environment` (an env(1) prefix such as
// "NO_COLOR=1" or "-u NO_COLOR") and returns its standard output as lines, each timestamp
// replaced by "<ts>". A line whose timestamp is not RFC 3339 UTC with microseconds keeps it.
std::vector<std::string> run_probe(std::string_view environment, std::string_view mode);

}  // namespace quelmir::log::testing
