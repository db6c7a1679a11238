#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quelmir::ibkr {

// Paces the log line about the records a subscription skipped: a gateway that sends bad rows
// all day must not flood the log, yet every skip is counted in some line. It owns no clock and
// does no I/O: the caller says what time it is and writes the line.
class SkipReport {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSpacing = std::chrono::seconds(10);

  struct Line {
    std::uint64_t count = 0;  // skipped since the last line, the latest included
    std::string last_fault;   // why the latest was skipped

    friend bool operator==(const Line&, const Line&) = default;
  };

  // One more record skipped, for `fault`. The line to write now, or nothing while the last
  // line is less than kSpacing old.
  std::optional<Line> skipped(std::string fault, Clock::time_point now);

  // The skips no line has counted yet, for a last line when the subscription ends.
  std::optional<Line> held_back() const;

 private:
  std::optional<Clock::time_point> last_line_;
  Line pending_;
};

}  // namespace quelmir::ibkr
