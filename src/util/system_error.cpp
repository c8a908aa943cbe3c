#include "util/system_error.hpp"

#include <cerrno>
#include <cstring>

namespace app_agent::util {

std::string system_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

Error system_error() {
  return system_error(errno);
}

Error system_error(int error_number, std::string_view context) {
  if (context.empty()) return Error{system_error_text(error_number), error_number};
  return Error{std::string(context) + ": " + system_error_text(error_number), error_number};
}

Result<> error_number_result(int error_number) {
  if (error_number != 0) return system_error(error_number);
  return {};
}

bool lacks_resources(int error_number) {
  return error_number == EMFILE || error_number == ENFILE || error_number == ENOMEM ||
         error_number == ENOBUFS;
}

}  // namespace app_agent::util
