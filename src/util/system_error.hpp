#pragma once
#include <string>

namespace app_agent::util {

// The system's text for an error number: "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

// Whether a call failed for want of something the system lacks for a moment (descriptors,
// memory), not because of what it was asked about.
bool lacks_resources(int error_number);

}  // namespace app_agent::util
