#pragma once

#include <cstdint>
#include <quelmir/result.hpp>
#include <string>
#include <string_view>

#include "payloads.hpp"

namespace quelmir::app {

// Typed reads of one named argument from a command's argument object. A missing or mistyped
// argument is the shell's own error text, produced before any command body runs. Arguments
// that a command does not name are ignored.
Result<std::string> string_arg(std::string_view command, const Json& args, std::string_view name);
Result<std::uint64_t> unsigned_arg(std::string_view command, const Json& args,
                                   std::string_view name);
Result<bool> bool_arg(std::string_view command, const Json& args, std::string_view name);

}  // namespace quelmir::app
