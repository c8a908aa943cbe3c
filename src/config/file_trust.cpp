#include "config/file_trust.hpp"

#include <sys/stat.h>
#include <unistd.h>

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

std::optional<std::string> why_not_trusted_at(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return why_not_trusted(status.st_uid, status.st_mode, ::geteuid());
}

std::optional<std::string> why_not_trusted(const util::OwnedContent& file) {
  return why_not_trusted(file.owner, file.permissions, ::geteuid());
}

}  // namespace app_agent::config
