#pragma once
// The number of descriptors the agent may hold: each waiting request holds its connection, and
// each running command two pipes besides, so the usual soft limit (256 on macOS) is too few.
#ifdef _WIN32
namespace app_agent::shell {

// Windows sets no such limit on the sockets and handles the agent holds.
inline void raise_descriptor_limit() {}

}  // namespace app_agent::shell
#else
#include <sys/resource.h>

namespace app_agent::shell {

// The most the agent asks for, however high the hard limit is; also macOS's own ceiling
// (OPEN_MAX) for an unlimited hard limit.
inline constexpr rlim_t descriptor_ceiling = 10240;

// Raises the soft limit on open descriptors to the hard limit, at most the ceiling; never
// lowers it. Returns the soft limit in force afterwards.
rlim_t raise_descriptor_limit();

}  // namespace app_agent::shell
#endif
