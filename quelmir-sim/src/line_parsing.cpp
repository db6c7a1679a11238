/*
 * Reads a whole file into one string, so that the line parsers can work on views of it.
 */
#include "line_parsing.hpp"

#include <fstream>
#include <sstream>

namespace quelmir::sim::line_parsing {

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quelmir::sim::line_parsing
