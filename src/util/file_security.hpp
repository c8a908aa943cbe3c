#pragma once
// Windows: the accounts a file's security record names, as security identifiers.
#include <windows.h>

#include <string>
#include <vector>

namespace app_agent::util {

// "S-1-5-32-544"; "?" for an identifier that cannot be written out.
std::string sid_text(PSID sid);

// Every account that an entry of `access` lets change the file, its access list or its owner; a
// missing list (nullptr) lets everyone. Entries that deny are not weighed, so a file counts as
// changeable by whoever any entry allows.
std::vector<std::string> writers_of(const ACL* access);

}  // namespace app_agent::util
