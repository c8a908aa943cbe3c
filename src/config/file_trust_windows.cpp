#include <windows.h>
// After <windows.h>, which they need.
#include <aclapi.h>

#include <algorithm>
#include <array>

#include "config/file_trust.hpp"
#include "util/file_security.hpp"
#include "util/wide.hpp"

namespace app_agent::config {
namespace {

constexpr std::string_view administrators = "S-1-5-32-544";
constexpr std::string_view local_system = "S-1-5-18";

// The account the agent runs as, from its process's token.
std::string current_user() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
  std::array<unsigned char, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> buffer{};
  DWORD size = 0;
  std::string user = "?";
  if (::GetTokenInformation(token, TokenUser, buffer.data(), buffer.size(), &size)) {
    user = util::sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  }
  ::CloseHandle(token);
  return user;
}

bool trusted_account(const std::string& account, const std::string& user) {
  return account == user || account == administrators || account == local_system;
}

}  // namespace

std::optional<std::string> why_not_trusted(const std::string& owner,
                                           const std::vector<std::string>& writers,
                                           const std::string& user) {
  if (!trusted_account(owner, user)) {
    return "it belongs to " + owner + ", not to the user running the agent (" + user +
           "), the Administrators or the system";
  }
  const auto other = std::find_if(writers.begin(), writers.end(), [&](const std::string& writer) {
    return !trusted_account(writer, user);
  });
  if (other != writers.end()) return "accounts other than its owner can change it (" + *other + ")";
  return std::nullopt;
}

std::optional<std::string> why_not_trusted(const util::OwnedContent& file) {
  return why_not_trusted(file.owner, file.writers, current_user());
}

std::optional<std::string> why_not_trusted_at(const std::string& path) {
  // The file's own record, without opening it: a file the agent may not read is judged too.
  const auto wide = util::widen(path);
  if (!wide) return std::nullopt;
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide->c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  util::OwnedContent file;
  file.owner = util::sid_text(owner);
  file.writers = util::writers_of(access);
  ::LocalFree(descriptor);
  return why_not_trusted(file);
}

}  // namespace app_agent::config
