#pragma once
// The macOS application bundle layout an executable may run from.
#include <string_view>

namespace app_agent::shell {

// Whether `executable` ends, component by component and case-sensitively, with
// "<bundle>.app/Contents/MacOS/<name>", where the bundle is named `name`, or `name`, a space and
// more, as macOS names copies: "<name> 2.app" (Archive Utility), "<name> copy.app" (Finder).
bool runs_from_bundle(std::string_view executable, std::string_view name);

}  // namespace app_agent::shell
