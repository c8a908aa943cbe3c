#include "config/file_trust.hpp"

#include <sys/stat.h>

#include <cstdio>

namespace app_agent::config {

std::optional<std::string> why_not_trusted(uid_t owner, mode_t permissions, uid_t user) {
  if (owner != user && owner != 0) {
    return "it belongs to user " + std::to_string(owner) + ", not to the user running the agent (" +
           std::to_string(user) + ") or root";
  }
  if ((permissions & (S_IWGRP | S_IWOTH)) != 0) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(permissions & 07777));
    return std::string("users other than its owner can write it (permissions ") + octal + ")";
  }
  return std::nullopt;
}

}  // namespace app_agent::config
