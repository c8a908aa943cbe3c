#include "shell/windows/run_key_login_items.hpp"

#include <windows.h>

#include <array>

#include "util/system_error.hpp"
#include "util/wide.hpp"

namespace app_agent::shell {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

util::Result<std::wstring> wide(const std::string& text) {
  auto widened = util::widen(text);
  if (!widened) return util::Error{"not UTF-8: " + text};
  return widened;
}

// The user's switch, kept as a binary value whose first byte is even when the program may start
// and odd when the user turned it off; no value means it may.
bool switched_off(const std::wstring& name) {
  std::array<unsigned char, 12> data{};
  DWORD size = data.size();
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, approved_key, name.c_str(),
                                        RRF_RT_REG_BINARY, nullptr, data.data(), &size);
  return status == ERROR_SUCCESS && size > 0 && (data[0] & 1) != 0;
}

}  // namespace

RunKeyLoginItems::RunKeyLoginItems(std::string name, std::string app_path)
    : name_(std::move(name)), app_path_(std::move(app_path)) {}

util::Result<> RunKeyLoginItems::enable() const {
  if (auto checked = check_app_path(app_path_); !checked) return checked;
  const auto name = wide(name_);
  if (!name) return name.error();
  // Quoted, since the path may hold spaces ("C:\Users\A B\AppData\Local\Programs\...").
  const auto command = wide("\"" + app_path_ + "\"");
  if (!command) return command.error();
  const auto bytes = static_cast<DWORD>((command->size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      ::RegSetKeyValueW(HKEY_CURRENT_USER, run_key, name->c_str(), REG_SZ, command->c_str(), bytes);
  if (status != ERROR_SUCCESS) return util::windows_error(status, "cannot write the Run value");
  return {};
}

util::Result<> RunKeyLoginItems::disable() const {
  const auto name = wide(name_);
  if (!name) return name.error();
  const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, name->c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return util::windows_error(status, "cannot remove the Run value");
  }
  return {};
}

util::Result<bool> RunKeyLoginItems::is_enabled() const {
  const auto name = wide(name_);
  if (!name) return name.error();
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, run_key, name->c_str(), RRF_RT_REG_SZ,
                                        nullptr, nullptr, nullptr);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return util::windows_error(status, "cannot read the Run key");
  return !switched_off(*name);
}

}  // namespace app_agent::shell
