// The state-file reader, through the file it reads: any content gives the defaults with the
// file's members over them, or nothing when the content is not a valid state file.
#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "check.hpp"
#include "desktop_state/desktop_state.hpp"
#include "support/test_state.hpp"

namespace {

namespace json = boost::json;
using app_agent::desktop_state::DesktopState;
using fuzz::check;

// Applies a member to `field`: absent keeps it, null clears it, `read` takes any other value;
// false when the value has the wrong type.
template <class Field, class Read>
bool apply(const json::object& object, std::string_view key, std::optional<Field>& field,
           Read read) {
  const auto member = object.find(key);
  if (member == object.end()) return true;
  if (member->value().is_null()) {
    field.reset();
    return true;
  }
  return read(member->value(), field);
}

bool read_string(const json::value& value, std::optional<std::string>& field) {
  if (!value.is_string()) return false;
  field = std::string(value.get_string());
  return true;
}

bool read_strings(const json::value& value, std::optional<std::vector<std::string>>& field) {
  if (!value.is_array()) return false;
  field.emplace();
  for (const json::value& entry : value.get_array()) {
    if (!entry.is_string()) return false;
    field->emplace_back(entry.get_string());
  }
  return true;
}

// What the content should give, worked out from the document on its own.
std::optional<DesktopState> expected_state(std::string_view content) {
  std::error_code error;
  const json::value document = json::parse(content, error);
  if (error || !document.is_object()) return std::nullopt;
  const json::object& object = document.get_object();
  DesktopState state;
  const bool valid = apply(object, "authedUserIDs", state.authed_user_ids, read_strings) &&
                     apply(object, "appOrigin", state.app_origin, read_string) &&
                     apply(object, "executablePath", state.executable_path, read_string) &&
                     apply(object, "protocol", state.protocol, read_string);
  if (!valid) return std::nullopt;
  return state;
}

// The state file's folder, in memory when the system has such a folder: on ext4, rewriting a
// file waits for its blocks to be written, which would take most of each run.
class Base {
 public:
  Base() {
    std::error_code error;
    const bool in_memory = std::filesystem::is_directory("/dev/shm", error);
    std::string pattern =
        ((in_memory ? "/dev/shm" : std::filesystem::temp_directory_path()) / "agent-fuzz-XXXXXX")
            .string();
    check(::mkdtemp(pattern.data()) != nullptr, "a folder can be made");
    folder_ = pattern;
    state_.emplace(test_support::make_state(folder_.string()));
  }
  ~Base() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path file() const { return folder_ / "desktop.json"; }
  const app_agent::ServerState& state() const { return *state_; }

 private:
  std::filesystem::path folder_;
  std::optional<app_agent::ServerState> state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Base base;
  const std::string_view content = fuzz::as_text(data, size);
  std::ofstream(base.file(), std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  check(DesktopState::from_server_state(base.state()).value() == expected_state(content),
        "the reader gives the document's members over the defaults");
  return 0;
}
