#pragma once
// What the log asks of the file system about its file, for each system.
#include <cstdint>
#include <optional>
#include <string>

namespace app_agent::log {

// Which file a descriptor or a path names: the same identity is the same file.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file open as `fd`.
std::optional<FileIdentity> identity_of_open(int fd);

// The file at `path` itself, a link not followed; nothing when nothing is there.
std::optional<FileIdentity> identity_at(const std::string& path);

// Whether the file's last byte is not a line break (a write cut short when the disk was full).
bool ends_mid_line(int fd);

}  // namespace app_agent::log
