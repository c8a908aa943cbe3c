#include <windows.h>
// After <windows.h>, which it needs.
#include <sddl.h>

#include <algorithm>

#include "util/file_security.hpp"
#include "util/wide.hpp"

namespace app_agent::util {

std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "?";
  std::string narrowed = narrow(text);
  ::LocalFree(text);
  return narrowed;
}

std::vector<std::string> writers_of(const ACL* access) {
  // Everyone.
  if (access == nullptr) return {"S-1-1-0"};
  // Rights that change the file, its access list or its owner.
  constexpr ACCESS_MASK changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                   FILE_WRITE_ATTRIBUTES | WRITE_DAC | WRITE_OWNER | DELETE |
                                   GENERIC_WRITE | GENERIC_ALL;
  std::vector<std::string> writers;
  for (DWORD i = 0; i < access->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(const_cast<ACL*>(access), i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only for what is created inside a folder does not apply to the file itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & changing) == 0) continue;
    std::string writer = sid_text(const_cast<DWORD*>(&allowed->SidStart));
    if (std::find(writers.begin(), writers.end(), writer) == writers.end()) {
      writers.push_back(std::move(writer));
    }
  }
  return writers;
}

}  // namespace app_agent::util
