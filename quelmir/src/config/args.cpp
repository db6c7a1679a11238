#include "quelmir/config/args.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "utf8.hpp"

namespace quelmir {
namespace {

// Thrown for anything the option table does not allow, with what was not understood.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Plain decimal only: a port or a row count is not written in hexadecimal or with a fraction.
template <class Int>
Int parse_whole(std::string_view name, const std::string& text) {
  Int value{};
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || error != std::errc{} || end != last) {
    throw BadValue(fmt::format("Bad value '{}' for {}", text, name));
  }
  return value;
}

// The single value of an option, if it was given. A repeated option is refused, as
// CLI11 would refuse it for a bound scalar.
std::optional<std::string> given(const CLI::Option& option) {
  const auto& results = option.results();
  if (results.empty()) return std::nullopt;
  if (results.size() > 1)
    throw BadValue(fmt::format("Option {} given more than once", option.get_name()));
  return results.front();
}

// An argument left over, as the user would name it: an option (without a value written after
// "="), or a positional beyond the symbol (anything after "--" is one).
std::string left_over(const std::string& argument, bool options_ended) {
  if (!options_ended && argument.starts_with('-') && argument.size() > 1) {
    return fmt::format("Unknown option {}", argument.substr(0, argument.find('=')));
  }
  return fmt::format("Unexpected argument '{}'", argument);
}

// CLI11 consumes its argument list from the back. It also reads "--name=" (an empty value
// after the equals sign) as "--name" and takes the next argument as the value, so
// "--host= AAPL" would set the host to AAPL; splitting such an argument into the name and
// an empty argument keeps the empty value where the user wrote it.
std::vector<std::string> cli11_order(std::span<const std::string_view> arguments) {
  std::vector<std::string> split;
  bool options_ended = false;
  for (const auto argument : arguments) {
    if (argument == "--") options_ended = true;
    if (!options_ended && argument.starts_with("--") && argument.size() > 3 &&
        argument.find('=') == argument.size() - 1) {
      split.emplace_back(argument.substr(0, argument.size() - 1));
      split.emplace_back();
    } else {
      split.emplace_back(argument);
    }
  }
  return {split.rbegin(), split.rend()};
}

bool is_option(std::string_view argument) {
  return argument.starts_with('-') && argument.size() > 1;
}

// The symbol of a line that failed, when nothing else in it can be read as one: the arguments
// that are neither options nor the values of the options the table knows, less any that
// follow an unknown option written without "=" (its value, perhaps), must be exactly one.
std::optional<std::string> certain_symbol(std::span<const std::string_view> arguments) {
  static constexpr std::string_view kValued[] = {"--host", "--port", "--client-id", "--ibkr-rows",
                                                 "--depth"};
  static constexpr std::string_view kFlags[] = {"-h", "--help"};
  std::vector<std::string_view> symbols;
  bool options_ended = false;
  for (std::size_t n = 0; n < arguments.size(); ++n) {
    const auto argument = arguments[n];
    if (options_ended || !is_option(argument)) {
      symbols.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const bool inline_value = argument.find('=') != std::string_view::npos;
    const auto name = argument.substr(0, argument.find('='));
    const bool flag = std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags);
    const bool valued =
        std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
    if (inline_value || flag) continue;
    // A known option's value, whatever it looks like; an unknown option's possible value.
    if (valued || (n + 1 < arguments.size() && !is_option(arguments[n + 1]))) ++n;
  }
  if (symbols.size() != 1 || !config::is_valid_utf8(symbols.front())) return std::nullopt;
  return std::string(symbols.front());
}

Args parse_or_throw(std::span<const std::string_view> arguments) {
  if (!std::all_of(arguments.begin(), arguments.end(), config::is_valid_utf8)) {
    throw BadValue("An argument is not valid UTF-8");
  }

  CLI::App app{"Level II market depth viewer", "quelmir"};
  // Left-over arguments are kept rather than thrown, so that the first one can be named.
  app.allow_extras();
  // No option is bound to a variable: the raw text is read back below, so that CLI11's own
  // conversions (which also read hexadecimal and floating-point forms, and drop empty
  // values) never apply.
  CLI::Option* symbol =
      app.add_option("symbol",
                     "Stock symbol (e.g. ABAT), or a future after a slash: /ES its nearest month "
                     "not expired, /ESH7 or \"/ES 202703\" a given month, looked up at CME, CBOT, "
                     "NYMEX and COMEX in that order. Optional for GUI — prompts if omitted")
          ->type_name("SYMBOL");
  CLI::Option* host = app.add_option("--host", "IBKR host")->type_name("HOST");
  CLI::Option* port = app.add_option("--port", "IBKR port")->type_name("PORT");
  CLI::Option* client_id = app.add_option("--client-id", "IBKR client ID")->type_name("CLIENT_ID");
  CLI::Option* ibkr_rows =
      app.add_option("--ibkr-rows", "Number of depth rows to request from IBKR")
          ->type_name("IBKR_ROWS");
  CLI::Option* depth =
      app.add_option("--depth", "Initial display depth (runtime-adjustable with +/- keys)")
          ->type_name("DEPTH");

  app.parse(cli11_order(arguments));
  // CLI11 keeps the "--" that ends the options among the extras, ahead of those after it.
  const auto extras = app.remaining();
  const auto mark = std::find(extras.begin(), extras.end(), "--");
  if (mark != extras.begin()) throw BadValue(left_over(extras.front(), false));
  if (mark != extras.end() && mark + 1 != extras.end()) throw BadValue(left_over(mark[1], true));

  Args args;
  if (const auto text = given(*symbol)) args.symbol = *text;
  if (const auto text = given(*host)) args.host = *text;
  if (const auto text = given(*port)) args.port = parse_whole<std::uint16_t>("--port", *text);
  if (const auto text = given(*client_id)) {
    args.client_id = parse_whole<std::int32_t>("--client-id", *text);
  }
  if (const auto text = given(*ibkr_rows)) {
    args.ibkr_rows = parse_whole<std::int32_t>("--ibkr-rows", *text);
  }
  if (const auto text = given(*depth)) args.depth = parse_whole<std::uint64_t>("--depth", *text);
  return args;
}

ParsedArgs parsed_or_why(std::span<const std::string_view> arguments) {
  // Nothing may be printed, so CLI11's errors (help requests included) are never handed to
  // App::exit, which is what would print them.
  try {
    return {parse_or_throw(arguments), std::nullopt};
  } catch (const CLI::CallForHelp&) {
    return {Args{}, "No help option (see man quelmir)"};
  } catch (const CLI::Error& error) {
    return {Args{}, error.what()};
  } catch (const BadValue& error) {
    return {Args{}, error.what()};
  }
}

}  // namespace

ParsedArgs parse_args(std::span<const std::string_view> arguments) {
  ParsedArgs parsed = parsed_or_why(arguments);
  if (parsed.not_understood) {
    parsed.args.symbol = certain_symbol(arguments);
    return parsed;
  }
  // The window offers 1 to 50 levels; a depth it cannot show would leave its label, its slider
  // and the book each saying another number.
  const auto asked = parsed.args.depth;
  parsed.args.depth = std::clamp(asked, kMinDepth, kMaxDepth);
  if (parsed.args.depth != asked) parsed.depth_asked = asked;
  return parsed;
}

std::optional<std::string> start_up_warning(const ParsedArgs& parsed) {
  if (parsed.not_understood && parsed.args.symbol) {
    return fmt::format("{}; starting with defaults for everything but the symbol {}",
                       *parsed.not_understood, *parsed.args.symbol);
  }
  if (parsed.not_understood)
    return fmt::format("{}; starting with defaults", *parsed.not_understood);
  if (parsed.depth_asked) {
    return fmt::format("--depth {} is outside {} to {}; showing {}", *parsed.depth_asked, kMinDepth,
                       kMaxDepth, parsed.args.depth);
  }
  return std::nullopt;
}

ParsedArgs parse_args(int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse_args(arguments);
}

}  // namespace quelmir
