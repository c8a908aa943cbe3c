#pragma once
// The one answer for every request that does not end in a handler's success.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/server/response.hpp"

namespace app_agent::server::server {

// The phrase for a known code, else its class name, else "Unknown".
std::string_view reason_phrase(std::uint16_t status);

// "404 Not Found (/no-such-path)": the target as received, undecoded.
std::string catcher_body(std::uint16_t status, std::string_view target);

Response default_catcher(std::uint16_t status, std::string_view target);

}  // namespace app_agent::server::server
