#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelmir/result.hpp"

// The small text files the sim reads (scenarios, depth scripts): one entry a line, words
// separated by spaces, '#' starting a comment.
namespace quelmir::sim::line_parsing {

inline constexpr std::string_view kSpaces = " \t\r";

inline std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpaces) - first + 1);
}

// Splits off the next word; `rest` keeps what follows, leading spaces removed.
inline std::string_view next_word(std::string_view& rest) {
  const auto end = rest.find_first_of(kSpaces);
  const auto word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : trim(rest.substr(end));
  return word;
}

template <class T>
bool parse_number(std::string_view word, T& out) {
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc{} && ptr == word.data() + word.size();
}

// Calls `parse(line, number)` for every line that holds more than a comment, trimmed, numbered
// from 1; stops at the first error.
template <class Parse>
Result<void> for_each_line(std::string_view text, Parse parse) {
  int number = 0;
  for (std::size_t start = 0; start <= text.size(); ++number) {
    const auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    if (auto parsed = parse(line, number + 1); !parsed) return parsed.error();
  }
  return {};
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// One entry per line, each made by `parse_line(line, number)`, which returns Result<Entry>.
template <class Entry, class ParseLine>
Result<std::vector<Entry>> parse_entries(std::string_view text, ParseLine parse_line) {
  std::vector<Entry> entries;
  auto parsed = for_each_line(text, [&](std::string_view line, int number) {
    auto entry = parse_line(line, number);
    if (!entry) return Result<void>(entry.error());
    entries.push_back(std::move(*entry));
    return Result<void>();
  });
  if (!parsed) return parsed.error();
  return entries;
}

// `parse(text)` of the file's text; errors name the file (`what` when it cannot be read).
template <class Parse>
auto load_entries(const std::string& path, std::string_view what, Parse parse)
    -> decltype(parse(std::string_view{})) {
  const auto text = read_file(path);
  if (!text) return Error{"cannot read " + std::string(what) + " " + path};
  auto entries = parse(*text);
  if (!entries) return Error{path + ": " + entries.error().message};
  return entries;
}

}  // namespace quelmir::sim::line_parsing
