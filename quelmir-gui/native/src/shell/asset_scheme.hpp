#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace quelmir::shell {

// The URI scheme and host that the page is served from, e.g. quelmir://app/index.html.
inline constexpr std::string_view kAssetScheme = "quelmir";
inline constexpr std::string_view kAssetHost = "app";

// Serves the page assets of the resource bundle under kAssetScheme://kAssetHost/. Anything
// else answers 404.
void serve_assets(WebKitWebContext* context);

}  // namespace quelmir::shell
