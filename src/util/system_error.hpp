#pragma once
// The one way a failed system call becomes an `Error`.
#include <cerrno>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace app_agent::util {

// The system's text for an error number: "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

// The system's text for `errno`, for a call whose caller's caller names what failed.
Error system_error();
// "<context>: <the system's text>", or the text alone for no context. The number is read by the
// caller before the context is built: building it may allocate, and an allocation may change
// errno.
Error system_error(int error_number, std::string_view context = {});

// For the calls that return their error number rather than set errno (posix_spawn's family):
// success at 0.
Result<> error_number_result(int error_number);

#ifdef _WIN32
// The same for a Windows call's error code (GetLastError()): Windows's text, and as the number
// the errno value of the same meaning, so that callers test one kind of number.
Error windows_error(unsigned long code, std::string_view context = {});
#endif

// Whether a call failed for want of something the system lacks for a moment (descriptors,
// memory), not because of what it was asked about.
bool lacks_resources(int error_number);

}  // namespace app_agent::util
