#include "application/command_line.hpp"

#include "identity.hpp"

namespace app_agent::application {
namespace {

std::string usage() {
  const std::string name(identity::product_name);
  return "Usage: " + name + " [--help | --version]\n\n" + name +
         " serves the Brelko web application on http://127.0.0.1:<server_port> (42950 unless\n"
         "configured) until GET /shutdown, SIGINT, SIGTERM or SIGHUP stops it.\n\n"
         "Configuration: an App.toml in the working folder or one above it, and the variables\n"
         "APP_AGENT_LOG_LEVEL, APP_AGENT_LOGS_DIR_LOCATION, "
         "APP_AGENT_DESKTOP_STATE_FILE_LOCATION,\n"
         "APP_AGENT_LOCATION_BASE_PATH and APP_AGENT_SERVER_PORT.\n"
         "Log: <base>/logs/" +
         name +
         ".log, copied to standard output; the base is APP_AGENT_LOCATION_BASE_PATH,\n"
         "else the folder holding the agent (its .app bundle on macOS).\n";
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& arguments) {
  const std::string name(identity::product_name);
  for (const std::string& argument : arguments) {
    // Older macOS versions pass a process serial number to an app opened from Finder.
    if (argument.starts_with("-psn_")) continue;
    if (argument == "--help" || argument == "-h") return CommandLineAnswer{0, usage(), ""};
    if (argument == "--version") {
      return CommandLineAnswer{0, name + " " + std::string(identity::version) + "\n", ""};
    }
    return CommandLineAnswer{
        2, "", name + ": unknown argument '" + argument + "'\nTry '" + name + " --help'.\n"};
  }
  return std::nullopt;
}

}  // namespace app_agent::application
