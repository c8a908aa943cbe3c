#pragma once
#include <cstdint>
#include <string_view>

namespace app_agent::server::response {

// The phrase for a known code, else its class name, else "Unknown".
std::string_view reason_phrase(std::uint16_t status);

}  // namespace app_agent::server::response
