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

// The display depths the window offers: price levels per side.
inline constexpr std::uint64_t kMinDepth = 1;
inline constexpr std::uint64_t kMaxDepth = 50;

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
// its default but the symbol, and says what in it was not understood ("Unknown option
// --prot"). A depth outside kMinDepth to kMaxDepth is brought to the nearer end, and the depth
// asked for is kept to say so.
struct ParsedArgs {
  Args args;
  std::optional<std::string> not_understood;
  std::optional<std::uint64_t> depth_asked{};

  friend bool operator==(const ParsedArgs&, const ParsedArgs&) = default;
};

// Parses the arguments that follow the program path. Any failure (unknown option, bad or
// out-of-range value, a second positional, invalid UTF-8, a request for help) yields the
// default record and one thing that was not understood (a stray argument before a bad value);
// nothing is printed, so the caller decides who is told. The symbol survives a failure when
// it is certainly one: the only argument that is no option and no option's value (an argument
// right after an unknown option may be that option's value, and is not taken for a symbol).
// A typo in an option then costs the trader the option, not the feed.
ParsedArgs parse_args(std::span<const std::string_view> arguments);

// Convenience for main(): skips argv[0].
ParsedArgs parse_args(int argc, const char* const* argv);

// What the trader is told, on one line, of a command line that was not taken as written
// ("Unknown option --prot; starting with defaults", "--depth 100 is outside 1 to 50; showing
// 50"); none when it was.
std::optional<std::string> start_up_warning(const ParsedArgs& parsed);

}  // namespace quelmir
