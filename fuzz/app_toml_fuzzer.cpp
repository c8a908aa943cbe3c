// App.toml: any text loads or fails with a reason naming the file. A loaded Config written back
// as TOML loads as the same Config, and the environment still wins over the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "check.hpp"
#include "config/load.hpp"

namespace {

using namespace app_agent::config;
using fuzz::check;

// A TOML basic string. Not toml++'s formatter: it writes text holding ''' as a multi-line
// literal string, which then ends early.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string as_toml(const Config& config) {
  std::string text =
      "log_level = " + toml_string(config.log_level) + "\n" +
      "logs_dir_location = " + toml_string(config.logs_dir_location) + "\n" +
      "desktop_state_file_location = " + toml_string(config.desktop_state_file_location) + "\n" +
      "server_port = " + std::to_string(config.server_port) + "\n";
  if (config.location_base_path) {
    text += "location_base_path = " + toml_string(*config.location_base_path) + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = fuzz::as_text(data, size);
  const auto loaded = load_with_file("/etc/App.toml", content, {});
  if (!loaded) {
    check(loaded.error().text.find("TOML file /etc/App.toml") != std::string::npos,
          "a load error names the file");
    return 0;
  }
  const Config& config = *loaded;

  const auto reloaded = load_with_file("/etc/App.toml", as_toml(config), {});
  check(reloaded && *reloaded == config, "a loaded Config written as TOML loads the same");

  const auto overridden = load_with_file("/etc/App.toml", content, {"APP_AGENT_SERVER_PORT=1"});
  Config expected = config;
  expected.server_port = 1;
  check(overridden && *overridden == expected, "the environment wins over the file");
  return 0;
}
