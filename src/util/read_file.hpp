#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace app_agent::util {

// The most the agent reads of any one file; its files are small, and a larger one is not theirs.
inline constexpr std::size_t read_limit = 1024 * 1024;

// The whole content of a regular file (symbolic links followed), read afresh, or why not: the
// system's error text, or that something other than a regular file is there, or that it holds
// more than `limit` bytes. Opened without waiting, so a named pipe or a device at the path can
// neither hold the caller up nor fill its memory.
Result<std::string> read_file(const std::string& path, std::size_t limit = read_limit);

// Why a file is not read: it holds more than `limit` bytes.
inline Error too_large(std::size_t limit) {
  return Error{"larger than " + std::to_string(limit) + " bytes"};
}

// Which file a status is of, and which version of its content, as finely as the system tells:
// what a kept descriptor is checked against.
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  // Status change and modification times, each in seconds and nanoseconds.
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;

  bool operator==(const FileVersion&) const = default;
};

// A regular file read afresh at every call, as read_file reads it, up to the size its status
// gave (one read when the file holds that much: for a file none of whose prefixes is valid),
// through a descriptor kept open from one call to the next while the path names that very file,
// unchanged in status to the nanosecond: a status query of the path and one read per call, where
// opening afresh costs an open, a status query, a read and a close. A file put in the path's place
// (under a new name, then renamed) is opened at the next call, even where the volume gives it the
// old one's inode number; a file removed is let go at the next call. Where the system gives whole
// seconds only, which cannot tell a file from one put in its place within the second, the file
// is opened for every call, as it is on Windows.
class KeptFile {
 public:
  KeptFile() = default;
  ~KeptFile();
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // What read_file gives, into `content`, whose memory is reused; nothing when no regular file is
  // at `path` or it cannot be opened but for want of descriptors or memory, for the caller to
  // look at more closely. What is not a regular file is not opened at all, on POSIX systems.
  std::optional<Result<>> read(const std::string& path, std::string& content,
                               std::size_t limit = read_limit);

 private:
  void forget();

  int descriptor_ = -1;
  std::string path_;
  // The descriptor's file when it was opened.
  FileVersion version_;
};

// A file's content with who owns the very file it was read from and who else may change it.
struct OwnedContent {
  std::string text;
#ifdef _WIN32
  // Security identifiers, as "S-1-5-32-544": the owner's, and those of every account an entry
  // of the file's access list lets change it.
  std::string owner;
  std::vector<std::string> writers;
#else
  uid_t owner;
  mode_t permissions;
#endif
};

// The same as read_file, with the file's owner and who may change it.
Result<OwnedContent> read_owned_file(const std::string& path, std::size_t limit = read_limit);

}  // namespace app_agent::util
