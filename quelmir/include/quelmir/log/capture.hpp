#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmir::log {

// One record as it passed the INFO threshold. `level` is unpadded: "INFO", "WARN", "ERROR".
struct LogEntry {
  std::string level;
  std::string target;
  std::string message;

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

std::ostream& operator<<(std::ostream& out, const LogEntry& entry);

// Records, while it lives, every record of every target that passes the threshold, whether
// install() was called or not. Safe to use from any thread. For tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> entries() const;

  // The messages in arrival order, all of them or those of one level ("INFO", "WARN", ...).
  std::vector<std::string> messages(std::optional<std::string_view> level = std::nullopt) const;

  // Waits until `done` holds for the records so far, or the timeout passes; says which.
  bool wait_for(const std::function<bool(const std::vector<LogEntry>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  class Recorder;
  std::shared_ptr<Recorder> recorder_;
};

}  // namespace quelmir::log
