#pragma once
// Where the agent regards itself as installed: the folder holding its application bundle, or the
// executable's own folder when it does not run from a bundle named after itself.
#include <string>

#include "util/result.hpp"

namespace app_agent::application {

// The bundle case keeps its "../../.." components unresolved. A failure's text is the whole
// start-up message, such as "error while getting app location".
util::Result<std::string> compute_app_location(const std::string& executable);

}  // namespace app_agent::application
