#pragma once
// The macOS application bundle layout an executable may run from.
#include <string_view>

namespace app_agent::shell {

// Whether `executable` ends, component by component and case-sensitively, with
// "<name>.app/Contents/MacOS/<name>".
bool runs_from_bundle(std::string_view executable, std::string_view name);

}  // namespace app_agent::shell
