#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quelmir {

// The gateway's API accepts local connections out of the box; any address may be given.
inline constexpr std::string_view kDefaultHost = "127.0.0.1";
// The simulator's port, tried last when the command line names none.
inline constexpr std::uint16_t kSimulatorPort = 30401;

// The options record, filled once at start-up and never changed afterwards.
struct Args {
  std::optional<std::string> symbol;
  std::string host{kDefaultHost};
  // Absent: none was named, and the connect looks for the gateway on the usual ports, the
  // broker's first and kSimulatorPort last.
  std::optional<std::uint16_t> port;
  std::int32_t client_id = 1100;
  std::int32_t ibkr_rows = 10;
  std::uint64_t depth = 7;

  friend bool operator==(const Args&, const Args&) = default;
};

// What a command line was read as. A line that was not understood leaves every option at
// its default, and says what in it was not understood ("Unknown option --prot").
struct ParsedArgs {
  Args args;
  std::optional<std::string> not_understood;

  friend bool operator==(const ParsedArgs&, const ParsedArgs&) = default;
};

// Parses the arguments that follow the program path. Any failure (unknown option, bad or
// out-of-range value, a second positional, invalid UTF-8, a request for help) yields the
// whole default record and one thing that was not understood (a stray argument before a bad
// value); nothing is printed, so the caller decides who is told.
ParsedArgs parse_args(std::span<const std::string_view> arguments);

// Convenience for main(): skips argv[0].
ParsedArgs parse_args(int argc, const char* const* argv);

}  // namespace quelmir
