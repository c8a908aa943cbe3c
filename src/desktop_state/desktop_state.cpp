#include "desktop_state/desktop_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <cerrno>
#include <variant>

#include "log/log.hpp"
#include "util/find_upwards.hpp"
#include "util/path.hpp"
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
  const auto* folder = std::get_if<std::string>(&working_folder);
  // The working folder itself was the path already looked at.
  if (folder == nullptr || !util::has_relative_part(*folder)) return std::nullopt;
  return util::find_upwards(std::string(util::parent(*folder)), path);
}

// Nothing on success, else the system's error text.
std::optional<std::string> read_whole(const std::string& file, std::string& content) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::system_error_text(errno);
  std::size_t size = 0;
  content.resize(4096);
  for (;;) {
    const ssize_t n = ::read(fd, content.data() + size, content.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return util::system_error_text(error);
    }
    size += static_cast<std::size_t>(n);
    // A regular file reads short only at its end, which saves a read that finds nothing.
    if (size < content.size()) break;
    content.resize(content.size() * 2);
  }
  ::close(fd);
  content.resize(size);
  return std::nullopt;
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

std::string type_error(std::string_view key, std::string_view found, std::string_view expected,
                       const std::string& file) {
  return "invalid type: found " + std::string(found) + ", expected " + std::string(expected) +
         " for key \"" + std::string(key) + "\" in JSON file " + file;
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

std::optional<std::string> take_string(const json::object& object, std::string_view key,
                                       std::optional<std::string>& field, const std::string& file) {
  const json::value* value = member_value(object, key, field);
  if (value == nullptr) return std::nullopt;
  const auto* text = value->if_string();
  if (text == nullptr) return type_error(key, kind_of(*value), "a string", file);
  field = std::string(*text);
  return std::nullopt;
}

std::optional<std::string> take_string_list(const json::object& object, std::string_view key,
                                            std::optional<std::vector<std::string>>& field,
                                            const std::string& file) {
  const json::value* value = member_value(object, key, field);
  if (value == nullptr) return std::nullopt;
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
  return std::nullopt;
}

// The file's members over the defaults, or the failure's description.
std::variant<DesktopState, std::string> read_state(const std::string& file) {
  std::string content;
  if (auto error = read_whole(file, content)) return file + ": cannot be read: " + *error;

  unsigned char buffer[4096];
  json::monotonic_resource resource(buffer);
  std::error_code error;
  const json::value document = json::parse(content, error, &resource);
  if (error) return file + ": not valid JSON: " + error.message();
  const auto* object = document.if_object();
  if (object == nullptr) {
    return file + ": expected an object at the top level, found " + std::string(kind_of(document));
  }

  DesktopState state;
  std::optional<std::string> failure;
  if (!failure) failure = take_string_list(*object, "authedUserIDs", state.authed_user_ids, file);
  if (!failure) failure = take_string(*object, "appOrigin", state.app_origin, file);
  if (!failure) failure = take_string(*object, "executablePath", state.executable_path, file);
  if (!failure) failure = take_string(*object, "protocol", state.protocol, file);
  if (failure) return *failure;
  return state;
}

}  // namespace

std::optional<DesktopState> DesktopState::from_file(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    log::debug("desktop_state file not found");
    return DesktopState{};
  }
  const auto file = choose_file(path, S_ISREG(status.st_mode));
  if (!file) return DesktopState{};
  auto result = read_state(*file);
  if (auto* failure = std::get_if<std::string>(&result)) {
    log::debug("error while parsing desktop_state: {}", *failure);
    return std::nullopt;
  }
  return std::get<DesktopState>(std::move(result));
}

}  // namespace app_agent::desktop_state
