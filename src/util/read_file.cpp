#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "util/system_error.hpp"
#include "util/unique_fd.hpp"

namespace app_agent::util {
namespace {

// Without O_NONBLOCK, opening a named pipe waits for a writer, for good; without O_NOCTTY, a
// terminal could become the agent's.
UniqueFd open_for_reading(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// How far a read goes: to the end, or to the size the file's status gave. The latter saves the
// read that finds the end, for a file whose every prefix is invalid (the JSON state file); a file
// read line by line (App.toml, an autostart entry) is read to its end, so that lines written
// meanwhile are not lost.
enum class Until { end, measured_size };

// All of the regular file open as `fd`, `status` its own, into `content`. Read from the start
// whatever the descriptor's offset, so that a kept descriptor needs no seek.
Result<> read_open_file(int fd, const struct stat& status, std::size_t limit, Until until,
                        std::string& content) {
  if (static_cast<std::uintmax_t>(status.st_size) > limit) return too_large(limit);
  // One byte more than the size, to notice a file that grew since it was measured.
  content.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) {
      if (size > limit) return too_large(limit);
      content.resize(std::min(content.size() * 2, limit + 1));
    }
    const ssize_t n =
        ::pread(fd, content.data() + size, content.size() - size, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error();
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    if (until == Until::measured_size && size == static_cast<std::size_t>(status.st_size)) break;
  }
  content.resize(size);
  return {};
}

FileVersion version_of(const struct stat& status) {
#ifdef __APPLE__
  const struct timespec& changed = status.st_ctimespec;
  const struct timespec& modified = status.st_mtimespec;
#else
  const struct timespec& changed = status.st_ctim;
  const struct timespec& modified = status.st_mtim;
#endif
  return {.device = static_cast<std::uint64_t>(status.st_dev),
          .inode = static_cast<std::uint64_t>(status.st_ino),
          .size = static_cast<std::int64_t>(status.st_size),
          .changed_seconds = static_cast<std::int64_t>(changed.tv_sec),
          .changed_nanoseconds = static_cast<std::int64_t>(changed.tv_nsec),
          .modified_seconds = static_cast<std::int64_t>(modified.tv_sec),
          .modified_nanoseconds = static_cast<std::int64_t>(modified.tv_nsec)};
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t limit) {
  auto read = read_owned_file(path, limit);
  if (!read) return read.error();
  return {in_place_value, std::move(read->text)};
}

KeptFile::~KeptFile() {
  forget();
}

void KeptFile::forget() {
  UniqueFd closed(std::exchange(descriptor_, -1));
}

std::optional<Result<>> KeptFile::read(const std::string& path, std::string& content,
                                       std::size_t limit) {
  struct stat status {};
  // What the path names now. Whatever it named before is let go at this call, so that a file that
  // is gone is not kept open by a thread that goes on reading.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    forget();
    return std::nullopt;
  }
  // While the descriptor is open its file cannot be freed, so no other file can take its number
  // on a local disk; a network share or a union volume may make numbers up (from the path, say),
  // so a file whose status changed (its content written, or another file in its place) is opened
  // afresh too. Times in whole seconds (no nanoseconds at all) cannot show a change within the
  // second: such a file is opened afresh at every call.
  const FileVersion now = version_of(status);
  const bool finely_timed = now.changed_nanoseconds != 0 || now.modified_nanoseconds != 0;
  const bool same_file = descriptor_ >= 0 && path == path_ && now == version_ && finely_timed;
  if (!same_file) {
    // Opened before the old descriptor is let go: out of descriptors, the reading fails for want
    // of one, as it would have without the old one kept.
    UniqueFd fd = open_for_reading(path);
    const int open_error = errno;
    forget();
    if (!fd && lacks_resources(open_error)) return Result<>{system_error(open_error)};
    // What was opened, which may already have taken the place of what the path named.
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    path_ = path;
    version_ = version_of(status);
    descriptor_ = fd.release();
  }
  auto read = read_open_file(descriptor_, status, limit, Until::measured_size, content);
  // A descriptor that failed (a share that went away) is not read again: the next call opens.
  if (!read) forget();
  return read;
}

Result<OwnedContent> read_owned_file(const std::string& path, std::size_t limit) {
  const UniqueFd fd = open_for_reading(path);
  if (!fd) return system_error();
  // What was opened, not what was at the path a moment before.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return system_error();
  if (!S_ISREG(status.st_mode)) return Error{"not a regular file"};
  std::string text;
  if (auto read = read_open_file(fd.get(), status, limit, Until::end, text); !read)
    return read.error();
  return OwnedContent{std::move(text), status.st_uid, static_cast<mode_t>(status.st_mode & 07777)};
}

}  // namespace app_agent::util
