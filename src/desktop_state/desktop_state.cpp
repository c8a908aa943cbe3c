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
  std::vector<std::string> entries;
  std::optional<json::kind> first_other_entry;
};

// The parser's events, kept only where they reach the state's keys: the document is never built
// (a document of every member cost twice the parse itself). The JSON rules, the depth limit and
// the last of duplicate keys winning are the document parser's own.
class StateEvents {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  std::optional<json::kind> top;
  Member authed_user_ids, app_origin, executable_path, protocol;

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code&) { return begin(json::kind::object); }
  bool on_object_end(std::size_t, boost::system::error_code&) { return end(); }
  bool on_array_begin(boost::system::error_code&) { return begin(json::kind::array); }
  bool on_array_end(std::size_t, boost::system::error_code&) { return end(); }
  bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ == 1) key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ != 1) return true;
    key_.append(part.data(), part.size());
    member_ = key_ == "authedUserIDs"    ? &authed_user_ids
              : key_ == "appOrigin"      ? &app_origin
              : key_ == "executablePath" ? &executable_path
              : key_ == "protocol"       ? &protocol
                                         : nullptr;
    key_.clear();
    return true;
  }
  bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
    if (wanted()) text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view part, std::size_t, boost::system::error_code&) {
    if (wanted()) text_.append(part.data(), part.size());
    scalar(json::kind::string);
    text_.clear();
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
      top = kind;
    } else if (depth_ == 1 && member_ != nullptr) {
      *member_ = Member{};
      member_->present = true;
      member_->kind = kind;
      if (kind == json::kind::string) member_->text = std::move(text_);
    } else if (in_array_ && depth_ == 2 && !member_->first_other_entry) {
      if (kind == json::kind::string) {
        member_->entries.push_back(std::move(text_));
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

  std::size_t depth_ = 0;
  // The member whose value is being read, at the top level.
  Member* member_ = nullptr;
  bool in_array_ = false;
  std::string key_;
  std::string text_;
};

// A member over `field`: absent keeps the default, null clears it.
util::Result<> take_string(Member& member, std::string_view key, std::optional<std::string>& field,
                           const std::string& file) {
  if (!member.present) return {};
  if (member.kind == json::kind::null) {
    field.reset();
  } else if (member.kind != json::kind::string) {
    return type_error(key, kind_name(member.kind), "a string", file);
  } else {
    field = std::move(member.text);
  }
  return {};
}

util::Result<> take_string_list(Member& member, std::string_view key,
                                std::optional<std::vector<std::string>>& field,
                                const std::string& file) {
  if (!member.present) return {};
  if (member.kind == json::kind::null) {
    field.reset();
  } else if (member.kind != json::kind::array) {
    return type_error(key, kind_name(member.kind), "a list of strings", file);
  } else if (member.first_other_entry) {
    return type_error(std::string(key) + "[" + std::to_string(member.entries.size()) + "]",
                      kind_name(*member.first_other_entry), "a string", file);
  } else {
    field = std::move(member.entries);
  }
  return {};
}

// The members of `content`, read from `file`, over the defaults in `state`.
util::Result<> parse_state(const util::Result<std::string_view>& content, const std::string& file,
                           DesktopState& state) {
  if (!content) {
    return util::Error{file + ": cannot be read: " + content.error().text,
                       content.error().system_code};
  }

  json::basic_parser<StateEvents> parser{json::parse_options{}};
  boost::system::error_code error;
  const std::size_t parsed = parser.write_some(false, content->data(), content->size(), error);
  if (!error && parsed < content->size()) error = json::error::extra_data;
  if (error) return util::Error{file + ": not valid JSON: " + error.message()};
  StateEvents& events = parser.handler();
  if (events.top != json::kind::object) {
    return util::Error{file + ": expected an object at the top level, found " +
                       std::string(kind_name(events.top.value_or(json::kind::null)))};
  }

  // The first member of the wrong type is the one reported.
  if (auto taken =
          take_string_list(events.authed_user_ids, "authedUserIDs", state.authed_user_ids, file);
      !taken) {
    return taken.error();
  }
  if (auto taken = take_string(events.app_origin, "appOrigin", state.app_origin, file); !taken) {
    return taken.error();
  }
  if (auto taken =
          take_string(events.executable_path, "executablePath", state.executable_path, file);
      !taken) {
    return taken.error();
  }
  if (auto taken = take_string(events.protocol, "protocol", state.protocol, file); !taken) {
    return taken.error();
  }
  return {};
}

// The state in `content`, read from `file`, as the caller gets it: a reading error only for want
// of resources. Parsed in place: the state is moved once, not at each step.
Reading reading_of(const util::Result<std::string_view>& content, const std::string& file) {
  Reading reading{util::in_place_value, std::in_place};
  if (auto parsed = parse_state(content, file, **reading); !parsed) {
    if (util::lacks_resources(parsed.error().system_code)) return parsed.error();
    log::debug("error while parsing desktop_state: {}", parsed.error().text);
    return std::optional<DesktopState>{};
  }
  return reading;
}

// A state file's text once read, as parse_state takes it.
util::Result<std::string_view> text_of(const util::Result<>& read, const std::string& text) {
  if (!read) return read.error();
  return {util::in_place_value, text};
}

// The text of the state file, read into memory kept by the thread from one reading to the next
// (each is parsed before another begins) up to the size of a usual state file.
thread_local std::string file_text;
constexpr std::size_t kept_text = 16 * 1024;

}  // namespace

Reading DesktopState::from_file(const std::string& path) {
  // The usual case, a regular file at `path`, in one open: what is there otherwise is looked at
  // below.
  if (auto read = util::read_regular_file(path, file_text)) {
    Reading reading = reading_of(text_of(*read, file_text), path);
    // What a large file needed is not kept.
    if (file_text.capacity() > kept_text) file_text = std::string();
    return reading;
  }
  const auto status = util::file_status(path);
  if (!status.exists) {
    log::debug("desktop_state file not found");
    return std::optional{DesktopState{}};
  }
  const auto file = choose_file(path, status.regular_file);
  if (!file) return std::optional{DesktopState{}};
  const auto text = util::read_file(*file);
  if (!text) return reading_of(text.error(), *file);
  return reading_of(util::Result<std::string_view>{util::in_place_value, *text}, *file);
}

}  // namespace app_agent::desktop_state
