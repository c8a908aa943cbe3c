#pragma once
// Where the agent regards itself as installed: the folder holding its application bundle, or the
// executable's own folder when it does not run from a bundle named after itself.
#include <boost/system/result.hpp>
#include <string>

namespace app_agent::application {

// Why start-up cannot go on, as written to standard error before the agent exits.
struct StartupError {
  std::string message;  // the fixed leading text
  std::string details;  // may be empty
};

// The bundle case keeps its "../../.." components unresolved.
boost::system::result<std::string, StartupError> compute_app_location(
    const std::string& executable);

}  // namespace app_agent::application
