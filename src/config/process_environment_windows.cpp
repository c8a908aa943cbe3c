#include <windows.h>

#include <cwchar>

#include "config/process_environment.hpp"
#include "util/wide.hpp"

namespace app_agent::config {

std::vector<std::string> process_environment() {
  std::vector<std::string> environment;
  wchar_t* const block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    environment.push_back(util::narrow(entry));
  }
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  return environment;
}

}  // namespace app_agent::config
