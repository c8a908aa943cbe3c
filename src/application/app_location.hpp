#pragma once
// Where the agent regards itself as installed: the folder holding its application bundle, or the
// executable's own folder when it does not run from a bundle named after itself.
#include <string>

#include "util/result.hpp"

namespace app_agent::application {

// The bundle case keeps its "../../.." components unresolved. A failure's text is the whole
// start-up message, such as "error while getting app location".
util::Result<std::string> compute_app_location(const std::string& executable);

// Fails, with a start-up message that tells the user to move the app with Finder or to remove
// its quarantine attribute, when macOS runs the agent from a translocated copy: a random
// read-only folder that vanishes, where neither the log folder nor a login item can live.
util::Result<> refuse_translocated(std::string_view executable);

}  // namespace app_agent::application
