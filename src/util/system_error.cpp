#include "util/system_error.hpp"

#include <cstring>

namespace app_agent::util {

std::string system_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

}  // namespace app_agent::util
