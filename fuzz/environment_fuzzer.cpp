// The environment typing: "APP_AGENT_<input>" as the one environment entry. Any entry loads or
// fails with a reason; the name's letter case never matters; plain text is never changed.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "config/load.hpp"

namespace {

using namespace app_agent::config;
using fuzz::check;

using Loaded = app_agent::util::Result<Config>;

Loaded load_entry(const std::string& entry) {
  return load_with_file("App.toml", "", {std::string(env_prefix) + entry});
}

bool same_outcome(const Loaded& a, const Loaded& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// Every ASCII letter in the other case.
std::string swapped_case(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
  }
  return swapped;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\v\f");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\v\f") - first + 1);
}

// The text setting the entry's name names, if any.
const std::string* text_setting(const Config& config, std::string_view name) {
  const std::string key = ascii_lower(trimmed(name));
  if (key == "log_level") return &config.log_level;
  if (key == "logs_dir_location") return &config.logs_dir_location;
  if (key == "desktop_state_file_location") return &config.desktop_state_file_location;
  if (key == "location_base_path" && config.location_base_path) return &*config.location_base_path;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An environment entry ends at its first NUL.
  std::string_view input = fuzz::as_text(data, size);
  input = input.substr(0, input.find('\0'));
  const std::string entry(input);
  const Loaded loaded = load_entry(entry);
  if (!loaded) check(!loaded.error().text.empty(), "a load error gives its reason");

  const auto equals = input.find('=');
  const std::string_view name = input.substr(0, equals);
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view{} : input.substr(equals + 1);
  const std::string recased = swapped_case(name) + std::string(input.substr(name.size()));
  check(same_outcome(load_entry(recased), loaded), "the name's letter case does not matter");

  if (const Config* config = loaded ? &*loaded : nullptr; config && equals != std::string::npos) {
    if (const std::string* setting = text_setting(*config, name)) {
      const std::string_view typed = trimmed(value);
      const bool quoted = typed.starts_with('"') || typed.starts_with('\'');
      check(*setting == value || quoted, "a text setting is the value as given, unless quoted");
    }
  }
  return 0;
}
