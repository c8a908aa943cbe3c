#include <windows.h>

#include "shell/executable_path.hpp"
#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::shell {

util::Result<std::string> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return util::windows_error(::GetLastError());
    // A path that fills the buffer may have been cut short.
    if (length < buffer.size()) {
      buffer.resize(length);
      return {util::in_place_value, util::narrow(buffer)};
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace app_agent::shell
