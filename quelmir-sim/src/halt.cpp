/*
 * Turns text into a HaltKind or a HaltPlan, or into an Error that quotes what it refused.
 * parse_halt_plan cuts its text at the first two commas, has parse_seconds convert both numbers,
 * and hands whatever follows a second comma to parse_halt_kind. Without that third field the plan
 * keeps the struct's default kind, general.
 */
#include "halt.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string>

namespace quelmir::sim {

namespace {

bool parse_seconds(std::string_view word, std::chrono::steady_clock::duration& out) {
  double seconds = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds);
  // The whole word must be a number, so "5s" fails. Written as a negation, the range test also
  // turns away NaN, which `seconds < 0` would let through.
  if (ec != std::errc{} || ptr != word.data() + word.size() || !(seconds >= 0)) return false;
  out = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
  return true;
}

}  // namespace

Result<HaltKind> parse_halt_kind(std::string_view word) {
  if (word == "general") return HaltKind::general;
  if (word == "volatility") return HaltKind::volatility;
  return Error{fmt::format("unknown halt '{}' (general or volatility)", word)};
}

Result<HaltPlan> parse_halt_plan(std::string_view text) {
  const auto usage = [&] {
    return Error{fmt::format("'{}' is not AFTER,SECONDS[,general|volatility]", text)};
  };
  HaltPlan plan;
  const auto first = text.find(',');
  if (first == std::string_view::npos) return usage();
  const auto second = text.find(',', first + 1);
  // In "10,5,volatility" the commas are at 2 and 4, so this takes one character from index 3: "5".
  const auto length = text.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  if (!parse_seconds(text.substr(0, first), plan.after) || !parse_seconds(length, plan.length) ||
      plan.length <= std::chrono::steady_clock::duration::zero()) {
    return usage();
  }
  if (second != std::string_view::npos) {
    auto kind = parse_halt_kind(text.substr(second + 1));
    if (!kind) return kind.error();
    plan.kind = *kind;
  }
  return plan;
}

}  // namespace quelmir::sim
