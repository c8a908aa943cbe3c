#include "shell/macos/apple_script_login_items.hpp"

#include "log/log.hpp"
#include "shell/posix/command_runner.hpp"
#include "util/quoting.hpp"
#include "util/utf8.hpp"

namespace app_agent::shell {
namespace {

constexpr std::string_view tell = "tell application \"System Events\" to ";

struct ScriptRun {
  int exit_code = 0;
  std::string output;
  std::string errors;
};

util::Result<ScriptRun> run_script(const std::string& program, const std::string& script) {
  auto result = run_command({.program = program,
                             .arguments = {"-e", std::string(tell) + script},
                             .search_path = true,
                             .capture_output = true});
  if (!result) return result.error();
  return ScriptRun{exit_code(result->wait_status), std::move(result->standard_output),
                   std::move(result->standard_error)};
}

util::Result<> run_command_script(const std::string& program, const std::string& script) {
  const auto run = run_script(program, script);
  if (!run) return run.error();
  if (run->exit_code == 0) return {};
  // Where macOS says why, such as "Not authorized to send Apple events to System Events.
  // (-1743)" when the user has not consented.
  std::string_view errors = run->errors;
  while (errors.ends_with('\n') || errors.ends_with('\r')) errors.remove_suffix(1);
  if (!errors.empty()) log::debug("osascript standard error: {}", errors);
  return util::Error{"failed to execute apple script with status " +
                     std::to_string(run->exit_code)};
}

// Unicode white space, as UTF-8 byte sequences.
std::size_t white_space_length(std::string_view text, std::size_t i, bool backwards) {
  static constexpr std::string_view spaces[] = {"\t",           "\n",           "\v",
                                                "\f",           "\r",           " ",
                                                "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                                "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                                "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                                "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                                "\xE3\x80\x80"};
  for (std::string_view space : spaces) {
    if (backwards ? text.substr(0, i).ends_with(space) : text.substr(i).starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

std::string_view trim_unicode(std::string_view text) {
  while (std::size_t n = white_space_length(text, 0, false)) text.remove_prefix(n);
  while (std::size_t n = white_space_length(text, text.size(), true)) text.remove_suffix(n);
  return text;
}

std::string name_of(const std::string& app_path) {
  std::string name = app_path.substr(app_path.rfind('/') + 1);
  if (name.ends_with(".app")) name.resize(name.size() - 4);
  return name;
}

}  // namespace

std::string enable_script(std::string_view name, std::string_view app_path) {
  return "make login item at end with properties {name:" + util::quoted(name) +
         ",path:" + util::quoted(app_path) + ",hidden:false}";
}

std::string disable_script(std::string_view name) {
  return "delete login item " + util::quoted(name);
}

std::string list_script() {
  return "get the name of every login item";
}

bool output_lists(std::string_view output, std::string_view name) {
  if (!util::valid_utf8(output)) output = {};
  for (;;) {
    const auto comma = output.find(',');
    if (trim_unicode(output.substr(0, comma)) == name) return true;
    if (comma == std::string_view::npos) return false;
    output.remove_prefix(comma + 1);
  }
}

AppleScriptLoginItems::AppleScriptLoginItems(std::string app_path, std::string program)
    : app_path_(std::move(app_path)), name_(name_of(app_path_)), program_(std::move(program)) {}

util::Result<> AppleScriptLoginItems::enable() const {
  if (auto usable = check_app_path(app_path_); !usable) return usable;
  return run_command_script(program_, enable_script(name_, app_path_));
}

util::Result<> AppleScriptLoginItems::disable() const {
  return run_command_script(program_, disable_script(name_));
}

util::Result<bool> AppleScriptLoginItems::is_enabled() const {
  const auto run = run_script(program_, list_script());
  if (!run) return run.error();
  return run->exit_code == 0 && output_lists(run->output, name_);
}

}  // namespace app_agent::shell
