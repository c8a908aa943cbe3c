#include "shell/xdg/entry_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <memory>
#include <optional>
#include <string_view>

#include "util/path.hpp"

namespace app_agent::shell {
namespace {

constexpr std::string_view suffix = ".tmp";

// Whether `pid` names no running process; another user's (which may not be signalled) counts as
// running.
bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The process whose temporary `name` is, for the entry whose file name is `entry_name`; nothing
// for a name of any other form.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view entry_name) {
  if (!name.starts_with(entry_name)) return std::nullopt;
  name.remove_prefix(entry_name.size());
  if (!name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
  const std::string_view digits = name.substr(1, name.size() - 1 - suffix.size());
  // Only as entry_temporary spells a process id: digits, no sign, no leading zero.
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc{} || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::string entry_temporary(const std::string& entry, pid_t pid) {
  return entry + "." + std::to_string(pid) + std::string(suffix);
}

void remove_leftover_temporaries(const std::string& entry) {
  const std::string folder(util::parent(entry));
  const std::string entry_name(util::file_name(entry));
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  // Owns the descriptor from here on.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder_fd), ::closedir);
  if (!listing) {
    ::close(folder_fd);
    return;
  }
  while (const dirent* found = ::readdir(listing.get())) {
    const auto owner = temporary_owner(found->d_name, entry_name);
    if (!owner || !gone(*owner)) continue;
    struct stat status {};
    if (::fstatat(folder_fd, found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode)) continue;
    ::unlinkat(folder_fd, found->d_name, 0);
  }
}

}  // namespace app_agent::shell
