#include "quelmir/log/logging.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "facility.hpp"
#include "stdout_sink.hpp"

namespace quelmir::log {

void install() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) throw std::runtime_error("Unable to install global subscriber");
  // Colours stay on when standard output is not a terminal; only a non-empty NO_COLOR
  // turns them off.
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour = no_color == nullptr || *no_color == '\0';
  detail::fan_out().add_sink(std::make_shared<detail::StdoutSink>(colour));
}

}  // namespace quelmir::log
