#include "util/system_error.hpp"

#include <cerrno>
#include <cstring>

namespace app_agent::util {

std::string system_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

bool lacks_resources(int error_number) {
  return error_number == EMFILE || error_number == ENFILE || error_number == ENOMEM ||
         error_number == ENOBUFS;
}

}  // namespace app_agent::util
