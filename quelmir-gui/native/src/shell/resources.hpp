#pragma once

#include <string_view>

// The page with its fonts, the bridge script and the icons, compiled into the executable as one
// GResource bundle (its list is written by native/src/CMakeLists.txt).
namespace quelmir::shell::resources {

inline constexpr std::string_view kPagePrefix = "/dev/orderstack/quelmir/page/";
inline constexpr std::string_view kBridgeScript = "/dev/orderstack/quelmir/shell/bridge.js";
inline constexpr std::string_view kIcons[] = {
    "/dev/orderstack/quelmir/icons/quelmir-32.png",
    "/dev/orderstack/quelmir/icons/quelmir-128.png",
    "/dev/orderstack/quelmir/icons/quelmir-256.png",
};

// Makes the bundle visible to g_resources_lookup_data; safe to call more than once.
void register_bundle();

}  // namespace quelmir::shell::resources
