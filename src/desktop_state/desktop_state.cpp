#include "desktop_state/desktop_state.hpp"

#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/kind.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/system/error_code.hpp>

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

std::string_view kind_name(json::kind kind) {
  switch (kind) {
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

// The last member of the top-level object under one of the state's keys, as far as the state
// needs it: its kind, and its text or, for an array, its entries up to the first that is not a
// string.
struct Member {
  bool present = false;
  json::kind kind = json::kind::null;
  std::string text;
  // The array's strings are the first `count`; those after them are only kept for their memory.
  std::vector<std::string> entries;
  std::size_t count = 0;
  std::optional<json::kind> first_other_entry;

  // Absent again, its memory kept.
  void clear() {
    present = false;
    kind = json::kind::null;
    text.clear();
    count = 0;
    first_other_entry.reset();
  }
  void add_entry(const std::string& entry) {
    if (count < entries.size()) {
      entries[count].assign(entry);
    } else {
      entries.push_back(entry);
    }
    ++count;
  }
};

// What a parse gathers of the state's keys. The thread keeps one from parse to parse, for its
// memory: a parse is done before another begins on the thread.
struct Gathered {
  std::optional<json::kind> top;
  Member authed_user_ids, app_origin, executable_path, protocol;
  std::string key, text;

  void clear() {
    top.reset();
    for (Member* member : {&authed_user_ids, &app_origin, &executable_path, &protocol}) {
      member->clear();
    }
    key.clear();
    text.clear();
  }
};
thread_local Gathered gathered;
// The most of a state file's memory that a thread keeps (a state file is about 100 bytes).
constexpr std::size_t kept_text = 16 * 1024;

// The parser's events, kept only where they reach the state's keys: the document is never built
// (a document of every member cost twice the parse itself). The JSON rules, the depth limit and
// the last of duplicate keys winning are the document parser's own.
class StateEvents {
 public:
  explicit StateEvents(Gathered& gathered) : g_(gathered) {}

  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return begin(json::kind::object); }
  bool on_object_end(std::size_t, boost::system::error_code&) { return end(); }
  bool on_array_begin(boost::system::error_code&) { return begin(json::kind::array); }
  bool on_array_end(std::size_t, boost::system::error_code&) { return end(); }
  bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ == 1) g_.key.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ != 1) return true;
    g_.key.append(part.data(), part.size());
    member_ = g_.key == "authedUserIDs"    ? &g_.authed_user_ids
              : g_.key == "appOrigin"      ? &g_.app_origin
              : g_.key == "executablePath" ? &g_.executable_path
              : g_.key == "protocol"       ? &g_.protocol
                                           : nullptr;
    g_.key.clear();
    return true;
  }
  bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
    if (wanted()) g_.text.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view part, std::size_t, boost::system::error_code&) {
    if (wanted()) g_.text.append(part.data(), part.size());
    scalar(json::kind::string);
    g_.text.clear();
    return true;
  }
  bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t, json::string_view, boost::system::error_code&) {
    return scalar(json::kind::int64);
  }
  bool on_uint64(std::uint64_t, json::string_view, boost::system::error_code&) {
    return scalar(json::kind::uint64);
  }
  bool on_double(double, json::string_view, boost::system::error_code&) {
    return scalar(json::kind::double_);
  }
  bool on_bool(bool, boost::system::error_code&) { return scalar(json::kind::bool_); }
  bool on_null(boost::system::error_code&) { return scalar(json::kind::null); }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  // A string is kept only as a member's value or an entry of its array.
  bool wanted() const { return member_ != nullptr && (depth_ == 1 || in_array_); }

  // A value of `kind` begins: the document, a member's value, or an entry of a member's array.
  void value(json::kind kind) {
    if (depth_ == 0) {
      g_.top = kind;
    } else if (depth_ == 1 && member_ != nullptr) {
      member_->clear();
      member_->present = true;
      member_->kind = kind;
      // The text's memory goes to the member, and the member's earlier memory takes the next text.
      if (kind == json::kind::string) member_->text.swap(g_.text);
    } else if (in_array_ && depth_ == 2 && !member_->first_other_entry) {
      if (kind == json::kind::string) {
        member_->add_entry(g_.text);
      } else {
        member_->first_other_entry = kind;
      }
    }
  }
  bool scalar(json::kind kind) {
    value(kind);
    return true;
  }
  bool begin(json::kind kind) {
    value(kind);
    if (depth_ == 1 && member_ != nullptr && kind == json::kind::array) in_array_ = true;
    ++depth_;
    return true;
  }
  bool end() {
    --depth_;
    if (depth_ == 1) in_array_ = false;
    return true;
  }

  Gathered& g_;
  std::size_t depth_ = 0;
  // The member whose value is being read, at the top level.
  Member* member_ = nullptr;
  bool in_array_ = false;
};

// A member into `field`: absent gives the default, null clears it. Assigned, so that a field
// that held a string before keeps its memory.
util::Result<> take_string(const Member& member, std::string_view key,
                           std::optional<std::string>& field,
                           const std::optional<std::string>& default_value,
                           const std::string& file) {
  if (!member.present) {
    field = default_value;
  } else if (member.kind == json::kind::null) {
    field.reset();
  } else if (member.kind != json::kind::string) {
    return type_error(key, kind_name(member.kind), "a string", file);
  } else {
    field = member.text;
  }
  return {};
}

util::Result<> take_string_list(const Member& member, std::string_view key,
                                std::optional<std::vector<std::string>>& field,
                                const std::optional<std::vector<std::string>>& default_value,
                                const std::string& file) {
  if (!member.present) {
    field = default_value;
  } else if (member.kind == json::kind::null) {
    field.reset();
  } else if (member.kind != json::kind::array) {
    return type_error(key, kind_name(member.kind), "a list of strings", file);
  } else if (member.first_other_entry) {
    return type_error(std::string(key) + "[" + std::to_string(member.count) + "]",
                      kind_name(*member.first_other_entry), "a string", file);
  } else {
    if (!field) field.emplace();
    const auto first = member.entries.begin();
    field->assign(first, first + static_cast<std::ptrdiff_t>(member.count));
  }
  return {};
}

// The members of `content`, read from `file`, into `state`, with the defaults where a member is
// absent.
util::Result<> parse_state(const util::Result<std::string_view>& content, const std::string& file,
                           DesktopState& state) {
  if (!content) {
    return util::Error{file + ": cannot be read: " + content.error().text,
                       content.error().system_code};
  }

  gathered.clear();
  // What a large file needed is not kept by the thread once it has been taken.
  struct Forget {
    bool large;
    ~Forget() {
      if (large) gathered = Gathered{};
    }
  } forget{content->size() > kept_text};
  json::basic_parser<StateEvents> parser{json::parse_options{}, gathered};
  boost::system::error_code error;
  const std::size_t parsed = parser.write_some(false, content->data(), content->size(), error);
  if (!error && parsed < content->size()) error = json::error::extra_data;
  if (error) return util::Error{file + ": not valid JSON: " + error.message()};
  if (gathered.top != json::kind::object) {
    return util::Error{file + ": expected an object at the top level, found " +
                       std::string(kind_name(gathered.top.value_or(json::kind::null)))};
  }

  // The first member of the wrong type is the one reported.
  static const DesktopState defaults;
  if (auto taken = take_string_list(gathered.authed_user_ids, "authedUserIDs",
                                    state.authed_user_ids, defaults.authed_user_ids, file);
      !taken) {
    return taken.error();
  }
  if (auto taken = take_string(gathered.app_origin, "appOrigin", state.app_origin,
                               defaults.app_origin, file);
      !taken) {
    return taken.error();
  }
  if (auto taken = take_string(gathered.executable_path, "executablePath", state.executable_path,
                               defaults.executable_path, file);
      !taken) {
    return taken.error();
  }
  if (auto taken =
          take_string(gathered.protocol, "protocol", state.protocol, defaults.protocol, file);
      !taken) {
    return taken.error();
  }
  return {};
}

// The state in `content`, read from `file`, into `reading` as the caller gets it: an error only
// for want of resources.
util::Result<> read_into(const util::Result<std::string_view>& content, const std::string& file,
                         std::optional<DesktopState>& reading) {
  if (!reading) reading.emplace();
  if (auto parsed = parse_state(content, file, *reading); !parsed) {
    if (util::lacks_resources(parsed.error().system_code)) return parsed.error();
    log::debug("error while parsing desktop_state: {}", parsed.error().text);
    reading.reset();
  }
  return {};
}

// A state file's text once read, as parse_state takes it.
util::Result<std::string_view> text_of(const util::Result<>& read, const std::string& text) {
  if (!read) return read.error();
  return {util::in_place_value, text};
}

// The text of the state file, read into memory kept by the thread from one reading to the next
// (each is parsed before another begins) up to `kept_text`, through a descriptor the thread keeps.
thread_local std::string file_text;
thread_local util::KeptFile state_file;

}  // namespace

Reading DesktopState::from_file(const std::string& path) {
  std::optional<DesktopState> reading;
  if (auto done = read(path, reading); !done) return done.error();
  return {util::in_place_value, std::move(reading)};
}

util::Result<> DesktopState::read(const std::string& path, std::optional<DesktopState>& reading) {
  // The usual case, a regular file at `path`: what is there otherwise is looked at below.
  if (auto opened = state_file.read(path, file_text)) {
    auto done = read_into(text_of(*opened, file_text), path, reading);
    // What a large file needed is not kept.
    if (file_text.capacity() > kept_text) file_text = std::string();
    return done;
  }
  const auto status = util::file_status(path);
  if (!status.exists) {
    log::debug("desktop_state file not found");
    reading = DesktopState{};
    return {};
  }
  const auto file = choose_file(path, status.regular_file);
  if (!file) {
    reading = DesktopState{};
    return {};
  }
  const auto text = util::read_file(*file);
  if (!text) return read_into(text.error(), *file, reading);
  return read_into(util::Result<std::string_view>{util::in_place_value, *text}, *file, reading);
}

}  // namespace app_agent::desktop_state
