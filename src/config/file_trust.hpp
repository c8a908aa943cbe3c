#pragma once
// Whose configuration file the agent obeys. A file found by searching upwards may lie in a folder
// that others can write (/tmp, a shared project folder): only the user's own is read.
#include <sys/types.h>

#include <optional>
#include <string>

namespace app_agent::config {

// Why a file owned by `owner` with `permissions` is not to be read by an agent running as `user`,
// or nothing when it belongs to that user or to root and nobody else can write it.
std::optional<std::string> why_not_trusted(uid_t owner, mode_t permissions, uid_t user);

}  // namespace app_agent::config
