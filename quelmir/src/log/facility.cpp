#include "facility.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "quelmir/log/logging.hpp"

namespace quelmir::log {
namespace {

struct Facility {
  Facility() { sink->set_level(spdlog::level::info); }

  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::mutex loggers_mutex;
  std::map<std::string, std::unique_ptr<spdlog::logger>, std::less<>> loggers;
};

// Never destroyed: threads may still log while static objects are torn down at exit.
Facility& facility() {
  static auto* const instance = new Facility;
  return *instance;
}

}  // namespace

spdlog::sinks::dist_sink_mt& detail::fan_out() {
  return *facility().sink;
}

spdlog::logger& target(std::string_view name) {
  Facility& f = facility();
  const std::lock_guard lock(f.loggers_mutex);
  auto found = f.loggers.find(name);
  if (found == f.loggers.end()) {
    auto logger = std::make_unique<spdlog::logger>(std::string(name), f.sink);
    logger->set_level(spdlog::level::info);
    found = f.loggers.emplace(std::string(name), std::move(logger)).first;
  }
  return *found->second;
}

void forward(spdlog::level::level_enum level, std::string_view target_name,
             std::string_view message) {
  // `off` is a filter setting, not a level a record can carry.
  if (level == spdlog::level::off) return;
  target(target_name).log(level, spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace quelmir::log
