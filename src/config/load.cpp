#include "config/load.hpp"

#include <algorithm>
#include <array>
#include <sstream>

#include "config/file_trust.hpp"
#include "config/process_environment.hpp"
#include "config/toml.hpp"
#include "util/ascii.hpp"
#include "util/find_upwards.hpp"
#include "util/path.hpp"
#include "util/read_file.hpp"

namespace app_agent::config {
namespace {

struct Layer {
  std::string name;
  toml::table keys;
};

std::string_view trim(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

Layer defaults_layer() {
  const Config defaults;
  toml::table keys;
  keys.insert("log_level", defaults.log_level);
  keys.insert("logs_dir_location", defaults.logs_dir_location);
  keys.insert("desktop_state_file_location", defaults.desktop_state_file_location);
  // TOML has no empty value; a missing key stands for the absent base path.
  keys.insert("server_port", static_cast<std::int64_t>(defaults.server_port));
  return {"App Config Default Values", std::move(keys)};
}

// Whether TOML text could hold a key of more than `max_key_parts` parts. toml++ recurses once per
// level of a dotted key and bounds only the nesting of values, so such text is refused unparsed.
bool too_many_dots(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')) >= max_key_parts;
}

util::Result<Layer> file_layer(const std::string& file, std::string_view content) {
  const std::string name = "TOML file " + file;
  if (too_many_dots(content)) {
    return util::Error{name + ": holds " + std::to_string(max_key_parts) +
                       " dots or more (keys could nest too deep)"};
  }
  try {
    return Layer{name, toml::parse(content, file)};
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    if (!where) return util::Error{name + ": " + std::string(e.description())};
    return util::Error{name + ": " + std::string(e.description()) + " (line " +
                       std::to_string(where.line) + ", column " + std::to_string(where.column) +
                       ")"};
  }
}

// An environment value as a typed value: booleans, numbers, lists, maps and quoted text are
// read as such (in TOML's notation), anything else is plain text.
toml::node* parse_typed(std::string_view text, toml::table& holder) {
  const bool single_value =
      text.find_first_of("\n\r#") == std::string_view::npos && !too_many_dots(text);
  if (single_value) {
    try {
      toml::table parsed = toml::parse("v = " + std::string(text));
      toml::node* node = parsed.get("v");
      const bool dated = node->is_date() || node->is_time() || node->is_date_time();
      if (parsed.size() == 1 && !dated) {
        holder.insert_or_assign("v", std::move(*node));
        return holder.get("v");
      }
    } catch (const toml::parse_error&) {
    }
  }
  holder.insert_or_assign("v", std::string(text));
  return holder.get("v");
}

// Inserts `value` at the dotted `key`, merging into maps on the way.
void insert_nested(toml::table& table, std::string_view key, const toml::node& value) {
  toml::table* current = &table;
  for (auto dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.')) {
    const std::string_view head = key.substr(0, dot);
    toml::node* existing = current->get(head);
    if (existing == nullptr || !existing->is_table()) {
      current->insert_or_assign(head, toml::table{});
      existing = current->get(head);
    }
    current = existing->as_table();
    key.remove_prefix(dot + 1);
  }
  current->insert_or_assign(key, value);
}

bool has_empty_part(std::string_view key) {
  if (key.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const auto dot = key.find('.', start);
    if (dot == start || (dot == std::string_view::npos && start == key.size())) return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

// The start of a long name, enough to recognise it in a message.
std::string shortened(std::string_view name) {
  constexpr std::size_t shown = 60;
  return name.size() <= shown ? std::string(name) : std::string(name.substr(0, shown)) + "...";
}

util::Result<Layer> environment_layer(const std::vector<std::string>& environment) {
  toml::table keys;
  for (const std::string& entry : environment) {
    const auto equals = entry.find('=');
    const std::string_view name = std::string_view(entry).substr(0, equals);
    if (equals == std::string::npos || !util::starts_with_ignoring_ascii_case(name, env_prefix))
      continue;
    std::string key(trim(name.substr(env_prefix.size())));
    for (char& c : key) c = util::ascii_lower(c);
    if (has_empty_part(key)) continue;
    if (too_many_dots(key)) {
      return util::Error{"environment variable " + shortened(name) + ": the key has more than " +
                         std::to_string(max_key_parts) + " parts"};
    }
    toml::table holder;
    const auto value = parse_typed(std::string_view(entry).substr(equals + 1), holder);
    insert_nested(keys, key, *value);
  }
  return Layer{"environment variable(s) with prefix " + std::string(env_prefix), std::move(keys)};
}

std::string describe(const toml::node& value) {
  if (const auto* text = value.as_string()) return "text \"" + text->get() + "\"";
  if (const auto* number = value.as_integer()) return "integer " + std::to_string(number->get());
  if (const auto* number = value.as_floating_point()) {
    std::ostringstream text;
    text << "decimal " << number->get();
    return text.str();
  }
  if (const auto* flag = value.as_boolean()) return flag->get() ? "boolean true" : "boolean false";
  if (value.is_array()) return "list";
  if (value.is_table()) return "map";
  return "date or time";
}

// The value of `key` from the last layer that has it.
std::pair<const toml::node*, const Layer*> winning(const std::vector<Layer>& layers,
                                                   std::string_view key) {
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    if (const toml::node* node = layer->keys.get(key)) return {node, &*layer};
  }
  return {nullptr, nullptr};
}

util::Error type_error(std::string_view key, const toml::node& value, const Layer& layer,
                       std::string_view expected) {
  return util::Error{"invalid value for key \"" + std::string(key) + "\" in " + layer.name +
                     ": found " + describe(value) + ", expected " + std::string(expected)};
}

util::Result<> extract_text(const std::vector<Layer>& layers, std::string_view key,
                            std::string& field) {
  const auto [value, layer] = winning(layers, key);
  if (value == nullptr) return util::Error{"missing key \"" + std::string(key) + "\""};
  if (!value->is_string()) return type_error(key, *value, *layer, "a text");
  field = value->as_string()->get();
  return {};
}

util::Result<Config> extract(const std::vector<Layer>& layers) {
  Config config;
  for (auto [key, field] : std::array<std::pair<std::string_view, std::string*>, 3>{{
           {"log_level", &config.log_level},
           {"logs_dir_location", &config.logs_dir_location},
           {"desktop_state_file_location", &config.desktop_state_file_location},
       }}) {
    if (auto text = extract_text(layers, key, *field); !text) return text.error();
  }

  if (const auto [value, layer] = winning(layers, "location_base_path"); value != nullptr) {
    if (!value->is_string()) return type_error("location_base_path", *value, *layer, "a text");
    config.location_base_path = value->as_string()->get();
  }

  const auto [port, layer] = winning(layers, "server_port");
  if (port == nullptr) return util::Error{"missing key \"server_port\""};
  constexpr std::string_view port_range = "an integer from 0 to 65535";
  if (!port->is_integer()) return type_error("server_port", *port, *layer, port_range);
  const std::int64_t number = port->as_integer()->get();
  if (number < 0 || number > 65535) return type_error("server_port", *port, *layer, port_range);
  config.server_port = static_cast<std::uint16_t>(number);
  return config;
}

// The layers over the defaults, in order, then the Config they give.
util::Result<Config> merge(util::Result<Layer> file, const std::vector<std::string>& environment) {
  if (!file) return file.error();
  auto from_environment = environment_layer(environment);
  if (!from_environment) return from_environment.error();
  std::vector<Layer> layers;
  layers.push_back(defaults_layer());
  layers.push_back(*std::move(file));
  layers.push_back(*std::move(from_environment));
  return extract(layers);
}

}  // namespace

util::Result<Config> load(const std::string& working_folder,
                          const std::vector<std::string>& environment, const Notice& notice) {
  const auto file = util::find_upwards(working_folder, file_name);
  if (!file) return merge(Layer{"no TOML file", {}}, environment);
  // Asked before opening, so that a planted file the agent may not even read is passed over too,
  // and again of the file as read.
  const auto passed_over = [&](const std::string& why) {
    if (notice) notice(std::string(file_name) + " at " + *file + " is not read: " + why);
    return merge(Layer{"no TOML file", {}}, environment);
  };
  if (const auto why = why_not_trusted_at(*file)) return passed_over(*why);
  const auto content = util::read_owned_file(*file);
  if (!content)
    return util::Error{"TOML file " + *file + ": cannot be read: " + content.error().text};
  if (const auto why = why_not_trusted(*content)) return passed_over(*why);
  return load_with_file(*file, content->text, environment);
}

util::Result<Config> load_with_file(const std::string& file, std::string_view content,
                                    const std::vector<std::string>& environment) {
  return merge(file_layer(file, content), environment);
}

util::Result<Config> load_from_process(const Notice& notice) {
  const auto working_folder = util::working_folder();
  if (!working_folder) {
    return util::Error{"cannot read the working folder: " + working_folder.error().text};
  }
  return load(*working_folder, process_environment(), notice);
}

}  // namespace app_agent::config
