#include "desktop_state/desktop_state.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "log/log.hpp"
#include "util/file_status.hpp"
#include "util/find_upwards.hpp"
#include "util/path.hpp"
#include "util/read_file.hpp"
#include "util/result.hpp"
#include "util/system_error.hpp"

namespace app_agent::desktop_state {
namespace {

namespace json = boost::json;

// The JSON-file layer's choice: an absolute path as it is, a relative one looked for in the
// working folder and then in each enclosing folder. `path` itself has been found to be a regular
// file or not already.
std::optional<std::string> choose_file(const std::string& path, bool path_is_regular) {
  if (path_is_regular) return path;
  if (util::is_absolute(path)) return std::nullopt;
  const auto working_folder = util::working_folder();
  // The working folder itself was the path already looked at.
  if (!working_folder || !util::has_relative_part(*working_folder)) return std::nullopt;
  return util::find_upwards(std::string(util::parent(*working_folder)), path);
}

std::string_view kind_of(const json::value& value) {
  switch (value.kind()) {
    case json::kind::bool_:
      return "boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "number";
    case json::kind::string:
      return "string";
    case json::kind::array:
      return "array";
    case json::kind::object:
      return "object";
    case json::kind::null:
      break;
  }
  return "null";
}

util::Error type_error(std::string_view key, std::string_view found, std::string_view expected,
                       const std::string& file) {
  return util::Error{"invalid type: found " + std::string(found) + ", expected " +
                     std::string(expected) + " for key \"" + std::string(key) + "\" in JSON file " +
                     file};
}

// The member's value when it is there and not null. A missing member keeps the field's default;
// a null one clears it.
template <class Field>
const json::value* member_value(const json::object& object, std::string_view key,
                                std::optional<Field>& field) {
  const auto member = object.find(key);
  if (member == object.end()) return nullptr;
  if (member->value().is_null()) {
    field.reset();
    return nullptr;
  }
  return &member->value();
}

util::Result<> take_string(const json::object& object, std::string_view key,
                           std::optional<std::string>& field, const std::string& file) {
  const json::value* value = member_value(object, key, field);
  if (value == nullptr) return {};
  const auto* text = value->if_string();
  if (text == nullptr) return type_error(key, kind_of(*value), "a string", file);
  field = std::string(*text);
  return {};
}

util::Result<> take_string_list(const json::object& object, std::string_view key,
                                std::optional<std::vector<std::string>>& field,
                                const std::string& file) {
  const json::value* value = member_value(object, key, field);
  if (value == nullptr) return {};
  const auto* list = value->if_array();
  if (list == nullptr) return type_error(key, kind_of(*value), "a list of strings", file);
  std::vector<std::string> entries;
  entries.reserve(list->size());
  for (const json::value& entry : *list) {
    const auto* text = entry.if_string();
    if (text == nullptr) {
      return type_error(std::string(key) + "[" + std::to_string(entries.size()) + "]",
                        kind_of(entry), "a string", file);
    }
    entries.emplace_back(*text);
  }
  field = std::move(entries);
  return {};
}

// The members of `content`, read from `file`, over the defaults in `state`.
util::Result<> parse_state(const util::Result<std::string>& content, const std::string& file,
                           DesktopState& state) {
  if (!content) {
    return util::Error{file + ": cannot be read: " + content.error().text,
                       content.error().system_code};
  }

  unsigned char buffer[4096];
  json::monotonic_resource resource(buffer);
  std::error_code error;
  const json::value document = json::parse(*content, error, &resource);
  if (error) return util::Error{file + ": not valid JSON: " + error.message()};
  const auto* object = document.if_object();
  if (object == nullptr) {
    return util::Error{file + ": expected an object at the top level, found " +
                       std::string(kind_of(document))};
  }

  // The first member of the wrong type is the one reported.
  if (auto taken = take_string_list(*object, "authedUserIDs", state.authed_user_ids, file);
      !taken) {
    return taken.error();
  }
  if (auto taken = take_string(*object, "appOrigin", state.app_origin, file); !taken) {
    return taken.error();
  }
  if (auto taken = take_string(*object, "executablePath", state.executable_path, file); !taken) {
    return taken.error();
  }
  if (auto taken = take_string(*object, "protocol", state.protocol, file); !taken) {
    return taken.error();
  }
  return {};
}

// The state in `content`, read from `file`, as the caller gets it: a reading error only for want
// of resources. Parsed in place: the state is moved once, not at each step.
Reading reading_of(const util::Result<std::string>& content, const std::string& file) {
  Reading reading{util::in_place_value, std::in_place};
  if (auto parsed = parse_state(content, file, **reading); !parsed) {
    if (util::lacks_resources(parsed.error().system_code)) return parsed.error();
    log::debug("error while parsing desktop_state: {}", parsed.error().text);
    return std::optional<DesktopState>{};
  }
  return reading;
}

}  // namespace

Reading DesktopState::from_file(const std::string& path) {
  // The usual case, a regular file at `path`, in one open: what is there otherwise is looked at
  // below.
  if (auto content = util::read_regular_file(path)) return reading_of(*content, path);
  const auto status = util::file_status(path);
  if (!status.exists) {
    log::debug("desktop_state file not found");
    return std::optional{DesktopState{}};
  }
  const auto file = choose_file(path, status.regular_file);
  if (!file) return std::optional{DesktopState{}};
  return reading_of(util::read_file(*file), *file);
}

}  // namespace app_agent::desktop_state
