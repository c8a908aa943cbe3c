#pragma once
// What the desktop application records in its state file, read afresh on every call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_agent.hpp"
#include "util/result.hpp"

namespace app_agent::desktop_state {

// The web application's origin, when the state file names none.
inline constexpr std::string_view default_app_origin = "https://app.brelko.com";

struct DesktopState;

// A reading of the state file: the state, or nothing when the file is not a valid state file; an
// error when the system lacks for a moment what reading needs (descriptors, memory), which is a
// fault of the request, not a missing or broken file.
using Reading = util::Result<std::optional<DesktopState>>;

struct DesktopState {
  std::optional<std::vector<std::string>> authed_user_ids;
  std::optional<std::string> app_origin = std::string(default_app_origin);
  std::optional<std::string> executable_path;
  std::optional<std::string> protocol;

  // The defaults when nothing exists at `path`; the file's values over the defaults when it is
  // valid; nothing when it exists but cannot be read or is not a valid state file. When
  // something other than a regular file (a folder, say) is at `path`, an absolute `path` gives the
  // defaults, and a relative one is looked for in each folder above the working folder, nearest
  // first, giving the defaults when none holds it. Nothing at `path` means no search at all.
  static Reading from_file(const std::string& path);
  // The same into `reading`, whose memory is reused: a caller that reads often keeps one. Its
  // content is that of from_file's reading unless an error, which is from_file's, is returned.
  static util::Result<> read(const std::string& path, std::optional<DesktopState>& reading);

  // The state file the server was started with.
  static Reading from_server_state(const ServerState& state) {
    return from_file(state.desktop_state_file);
  }

  bool operator==(const DesktopState&) const = default;
};

}  // namespace app_agent::desktop_state
