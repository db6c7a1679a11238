#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quelmir {

// The gateway's API accepts local connections out of the box; any address may be given.
inline constexpr std::string_view kDefaultHost = "127.0.0.1";

// The options record, filled once at start-up and never changed afterwards.
struct Args {
  std::optional<std::string> symbol;
  std::string host{kDefaultHost};
  std::uint16_t port = 30401;
  std::int32_t client_id = 1100;
  std::int32_t ibkr_rows = 10;
  std::uint64_t depth = 7;

  friend bool operator==(const Args&, const Args&) = default;
};

// Parses the arguments that follow the program path. Any failure (unknown option, bad or
// out-of-range value, a second positional, invalid UTF-8, a request for help) yields the
// whole default record and prints nothing.
Args parse_args(std::span<const std::string_view> arguments);

// Convenience for main(): skips argv[0].
Args parse_args(int argc, const char* const* argv);

}  // namespace quelmir
