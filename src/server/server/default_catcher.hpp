#pragma once
// The one answer for every request that does not end in a handler's success.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/response/response.hpp"

namespace app_agent::server::server {

// "404 Not Found (/no-such-path)": the target as received, undecoded.
std::string catcher_body(std::uint16_t status, std::string_view target);

// Its fields in `arena` when given.
response::Response default_catcher(std::uint16_t status, std::string_view target,
                                   util::ArenaAllocator<char> arena = {});

}  // namespace app_agent::server::server
