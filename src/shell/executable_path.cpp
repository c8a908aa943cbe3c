#include "shell/executable_path.hpp"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(_WIN32)
#include <windows.h>

#include "util/wide.hpp"
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <vector>

#include "util/system_error.hpp"

namespace app_agent::shell {

util::Result<std::string> executable_path() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    return util::Error{"executable path too long"};
  }
  return {util::in_place_value, buffer.data()};
#elif defined(_WIN32)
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
#else
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return util::system_error();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return {util::in_place_value, buffer.data(), static_cast<std::size_t>(length)};
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
}

}  // namespace app_agent::shell
