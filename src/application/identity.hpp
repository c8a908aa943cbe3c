#pragma once
// The agent's fixed identity; no setting can change it.
#include <string_view>

namespace app_agent::application::identity {

inline constexpr std::string_view product_name = "BrelkoAppAgent";
inline constexpr std::string_view version = "0.0.9";
inline constexpr std::string_view bundle_identifier = "com.brelko.app.agent";
inline constexpr std::string_view description = "App Agent";
inline constexpr std::string_view minimum_system_version = "10.13";
// Only URLs matching this may be handed to the system's URL opener.
inline constexpr std::string_view open_scope = "^brelko://";

}  // namespace app_agent::application::identity
