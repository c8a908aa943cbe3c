#pragma once
// Whose configuration file the agent obeys. A file found by searching upwards may lie in a folder
// that others can write (a temporary folder, a shared project folder): only the user's own is
// read.
#include <optional>
#include <string>
#include <vector>

#include "util/read_file.hpp"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace app_agent::config {

// Why the file at `path` is not to be read, asked before opening it, so that a file planted
// where the agent may not even read it is passed over too; nothing when it is fine or when its
// owner cannot be told.
std::optional<std::string> why_not_trusted_at(const std::string& path);

// The same, of the very file that was read.
std::optional<std::string> why_not_trusted(const util::OwnedContent& file);

#ifdef _WIN32
// Why a file owned by `owner` that the accounts `writers` may change is not to be read by an
// agent running as `user`, or nothing when its owner is that user, the Administrators or the
// system and no other account may change it. All are security identifiers ("S-1-5-18").
std::optional<std::string> why_not_trusted(const std::string& owner,
                                           const std::vector<std::string>& writers,
                                           const std::string& user);
#else
// Why a file owned by `owner` with `permissions` is not to be read by an agent running as `user`,
// or nothing when it belongs to that user or to root and nobody else can write it.
std::optional<std::string> why_not_trusted(uid_t owner, mode_t permissions, uid_t user);
#endif

}  // namespace app_agent::config
