#pragma once

#include <spdlog/sinks/dist_sink.h>

namespace quelmir::log::detail {

// The one sink behind every target's logger. It passes INFO and above only, and it
// serialises records, so lines from different threads never interleave. install() attaches
// standard output to it; LogCapture attaches its recorder.
spdlog::sinks::dist_sink_mt& fan_out();

}  // namespace quelmir::log::detail
