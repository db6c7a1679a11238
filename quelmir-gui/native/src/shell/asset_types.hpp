#pragma once

#include <string_view>

namespace quelmir::shell {

// The content type that the page's loader expects for an asset, by file extension.
constexpr std::string_view content_type_for(std::string_view path) {
  constexpr struct {
    std::string_view extension;
    std::string_view type;
  } kTypes[] = {
      {".html", "text/html"},        {".css", "text/css"},  {".js", "text/javascript"},
      {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},      {".ttf", "font/ttf"},
  };
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace quelmir::shell
