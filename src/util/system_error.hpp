#pragma once
#include <string>

namespace app_agent::util {

// The system's text for an error number: "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

}  // namespace app_agent::util
