#include "shell/xdg/xdg_autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "shell/uncut_step.hpp"
#include "shell/xdg/entry_temporaries.hpp"
#include "util/file_status.hpp"
#include "util/path.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/write_all.hpp"

namespace app_agent::shell {
namespace {

bool absolute_folder(const char* path) {
  return path != nullptr && util::is_absolute(path);
}

// One argument of an Exec key: in double quotes, with the four characters that stay special
// there escaped, and "%" doubled so that it is no field code.
std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + '"';
}

// A value of string type: its escapes are undone before the Exec rules apply, so a backslash of
// the quoted argument is written twice again.
std::string string_value(std::string_view text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// A file made for the entry's content: unnamed until it is put in place where the system allows,
// so that a write cut short (the agent ended, even killed) leaves nothing behind; elsewhere named
// at once, and what a write cut short left is removed by a later one.
struct EntryFile {
  util::UniqueFd fd;
  bool unnamed = false;
};

util::Result<EntryFile> make_entry_file(const std::string& folder, const std::string& temporary) {
#ifdef O_TMPFILE
  // Named later through its descriptor's entry under /proc.
  if (::access("/proc/self/fd", X_OK) == 0) {
    if (util::UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644)); fd) {
      return EntryFile{std::move(fd), true};
    }
  }
#endif
  util::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return util::system_error(errno, "cannot create " + temporary);
  return EntryFile{std::move(fd), false};
}

// Gives the file the name `temporary`, unless it has one.
util::Result<> name_file(const EntryFile& file, const std::string& temporary) {
  if (!file.unnamed) return {};
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd.get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return util::system_error(errno, "cannot link " + temporary);
  }
  return {};
}

// Replaces `path` with `content` at once: readers see the old entry or the new one, never part.
util::Result<> write_whole(const std::string& path, const std::string& content) {
  // One temporary name per process, so this process's writes of the entry take turns.
  static std::mutex turn;
  const std::lock_guard lock(turn);
  const std::string temporary = entry_temporary(path, ::getpid());
  // Left by an earlier process of the same id, killed as it renamed.
  ::unlink(temporary.c_str());
  // Left by others killed mid-write, or whose end could not wait for the write.
  remove_leftover_temporaries(path);
  // The agent's end waits for the entry to be in place, or the temporary name to be gone.
  const UncutStep uncut;

  auto file = make_entry_file(std::string(util::parent(path)), temporary);
  if (!file) return file.error();
  const auto fail = [&](const util::Error& reason) {
    ::unlink(temporary.c_str());
    return util::Error{"cannot write " + temporary + ": " + reason.text, reason.system_code};
  };
  const int fd = file->fd.get();
  if (auto written = util::write_all(fd, content); !written) return fail(written.error());
  // Whatever the umask: an autostart entry is an ordinary file of the user's.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(util::system_error());
  if (auto named = name_file(*file, temporary); !named) return fail(named.error());
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(util::system_error());
  return {};
}

}  // namespace

std::optional<std::string> autostart_entry_path(const char* xdg_config_home, const char* home,
                                                std::string_view product_name) {
  std::string config;
  if (absolute_folder(xdg_config_home)) {
    config = xdg_config_home;
  } else if (absolute_folder(home)) {
    config = util::join(home, ".config");
  } else {
    return std::nullopt;
  }
  return util::join(util::join(config, "autostart"), std::string(product_name) + ".desktop");
}

std::string desktop_entry(std::string_view name, std::string_view executable,
                          const std::vector<std::string>& environment) {
  std::string command;
  if (!environment.empty()) {
    command = "/usr/bin/env";
    for (const auto& setting : environment) command += ' ' + exec_argument(setting);
    command += ' ';
  }
  command += exec_argument(executable);

  std::string entry = "[Desktop Entry]\n";
  const auto key = [&entry](std::string_view name, std::string_view value) {
    entry.append(name).append("=").append(value).append("\n");
  };
  key("Type", "Application");
  key("Name", string_value(name));
  key("Exec", string_value(command));
  // The session passes over an entry whose program is gone (the agent uninstalled).
  key("TryExec", string_value(executable));
  key("Terminal", "false");
  key("NoDisplay", "true");
  return entry;
}

std::optional<std::string> unfit_for_entry(std::string_view text) {
  if (!util::valid_utf8(text)) return "is not valid UTF-8";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "holds a control character";
  }
  return std::nullopt;
}

bool entry_in_force(std::string_view text) {
  bool in_main_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group || !line.starts_with("Hidden")) continue;
    std::string_view rest = line.substr(6);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    while (rest.ends_with(' ')) rest.remove_suffix(1);
    if (rest == "true") return false;
  }
  return true;
}

XdgAutostart::XdgAutostart(std::string name, std::string executable,
                           std::optional<std::string> entry, std::vector<std::string> environment)
    : name_(std::move(name)),
      executable_(std::move(executable)),
      entry_(std::move(entry)),
      environment_(std::move(environment)) {}

util::Result<std::string> XdgAutostart::entry() const {
  if (!entry_) {
    return util::Error{
        "no folder for the autostart entry: neither XDG_CONFIG_HOME nor HOME names "
        "an absolute folder"};
  }
  return {util::in_place_value, *entry_};
}

util::Result<> XdgAutostart::enable() const {
  if (auto usable = check_app_path(executable_); !usable) return usable;
  // A desktop entry is UTF-8 text without control characters: another path gives an entry that no
  // desktop launches.
  if (const auto unfit = unfit_for_entry(executable_)) {
    return util::Error{"app path " + *unfit + ", which no autostart entry can carry"};
  }
  for (const auto& setting : environment_) {
    if (const auto unfit = unfit_for_entry(setting)) {
      return util::Error{"the setting " + setting.substr(0, setting.find('=')) + " " + *unfit +
                         ", which no autostart entry can carry"};
    }
  }
  // env takes every argument holding "=" for a setting, and has no way to end them.
  if (!environment_.empty() && executable_.find('=') != std::string::npos) {
    return util::Error{"app path holds \"=\", which the autostart entry cannot pass through env"};
  }
  const auto path = entry();
  if (!path) return path.error();
  const std::string folder(util::parent(*path));
  if (auto made = util::create_folders(folder); !made) {
    return util::Error{"cannot create " + folder + ": " + made.error().text};
  }
  return write_whole(*path, desktop_entry(name_, executable_, environment_));
}

util::Result<> XdgAutostart::disable() const {
  const auto path = entry();
  if (!path) return path.error();
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    return util::system_error(error, "cannot remove " + *path);
  }
  return {};
}

util::Result<bool> XdgAutostart::is_enabled() const {
  const auto path = entry();
  if (!path) return path.error();
  if (!util::file_status(*path).exists) return false;
  const auto text = util::read_file(*path);
  if (!text) return util::Error{"cannot read " + *path + ": " + text.error().text};
  return entry_in_force(*text);
}

}  // namespace app_agent::shell
