/*
 * Reads one named argument of a command out of its JSON and returns it typed, or an error text
 * naming the command and the argument. Each reader looks the value up first, then checks its JSON
 * type before converting, so nothing is coerced: the string "5" is no integer.
 */
#include "command_args.hpp"

#include <fmt/format.h>

namespace quelmir::app {

namespace {

// The argument itself, or the "missing argument" error.
Result<const Json*> find_arg(std::string_view command, const Json& args, std::string_view name) {
  auto found = args.find(name);
  // An explicit null counts as missing, and so does any name when `args` is not an object, since
  // `find` then yields `end()`.
  if (found == args.end() || found->is_null()) {
    return Error{
        fmt::format("Invalid arguments for command {}: missing argument \"{}\"", command, name)};
  }
  // Points into `args`, so it must not outlive it; the readers return copies.
  return &*found;
}

Error wrong_type(std::string_view command, std::string_view name, std::string_view expected) {
  return Error{fmt::format("Invalid arguments for command {}: argument \"{}\" must be {}", command,
                           name, expected)};
}

}  // namespace

Result<std::string> string_arg(std::string_view command, const Json& args, std::string_view name) {
  auto arg = find_arg(command, args, name);
  if (!arg) return arg.error();
  if (!(*arg)->is_string()) return wrong_type(command, name, "a string");
  return (*arg)->get<std::string>();
}

Result<std::uint64_t> unsigned_arg(std::string_view command, const Json& args,
                                   std::string_view name) {
  auto arg = find_arg(command, args, name);
  if (!arg) return arg.error();
  // Fractions, exponents and whole numbers beyond 64 bits are parsed as floating point.
  const Json& value = **arg;
  // A Json built from a signed 5 passes by the second test; -1 must fail here, or the conversion
  // below would wrap it to 2^64 - 1.
  bool non_negative_integer =
      value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (!non_negative_integer) return wrong_type(command, name, "a non-negative integer");
  return value.get<std::uint64_t>();
}

Result<bool> bool_arg(std::string_view command, const Json& args, std::string_view name) {
  auto arg = find_arg(command, args, name);
  if (!arg) return arg.error();
  if (!(*arg)->is_boolean()) return wrong_type(command, name, "true or false");
  return (*arg)->get<bool>();
}

}  // namespace quelmir::app
