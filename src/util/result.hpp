#pragma once
// How a function that can fail says so: a `Result` holding either the value or an `Error` with
// the reason in words. (The origin guard gives its own `CorsError` in the same `result`.) Checked
// at once by the caller; nothing is thrown for an expected failure.
#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <stdexcept>
#include <string>

namespace app_agent::util {

// Why something failed, in words fit for a log line or standard error.
struct Error {
  std::string text;
  // The system's error number behind it, when a system call failed; 0 otherwise.
  int system_code = 0;
};

template <class T = void>
using Result = boost::system::result<T, Error>;

// Tags a value where it could be taken for an error: an `Error` is made from a string too, so a
// `Result<std::string>` is returned as `{in_place_value, text}`.
using boost::system::in_place_value;

// What `Result::value()` throws when it holds an error: a caller that did not check.
[[noreturn]] inline void throw_exception_from_error(const Error& error,
                                                    const boost::source_location&) {
  throw std::runtime_error(error.text);
}

}  // namespace app_agent::util
