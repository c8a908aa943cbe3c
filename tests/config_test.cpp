#include <gtest/gtest.h>

#include "config/load.hpp"
#include "support/temp_dir.hpp"

namespace app_agent::config {
namespace {

using test_support::TempDir;
using test_support::write_file;

struct LoadCase {
  std::string name;
  std::string toml;  // App.toml in the working folder's parent; empty for none
  std::vector<std::string> environment;
  Config expected;
};

// "a.a...a" with `parts` parts.
std::string dotted_key(std::size_t parts) {
  std::string key = "a";
  for (std::size_t i = 1; i < parts; ++i) key += ".a";
  return key;
}

Config with(auto change) {
  Config config;
  change(config);
  return config;
}

TEST(ConfigLoad, LayersMergeWithLaterWinning) {
  const std::vector<LoadCase> cases = {
      {"defaults", "", {"HOME=/root", "PATH=/bin"}, Config{}},
      {"env port", "", {"APP_AGENT_SERVER_PORT=43000"}, with([](Config& c) {
         c.server_port = 43000;
       })},
      {"env name in lower case", "", {"app_agent_server_port=43000"}, with([](Config& c) {
         c.server_port = 43000;
       })},
      {"env name in mixed case", "", {"App_Agent_Server_Port=43000"}, with([](Config& c) {
         c.server_port = 43000;
       })},
      {"file in parent folder",
       "server_port = 41000\nlog_level = \"debug\"\n",
       {},
       with([](Config& c) { c.server_port = 41000, c.log_level = "debug"; })},
      {"env beats file",
       "server_port = 41000\n",
       {"APP_AGENT_SERVER_PORT=43000"},
       with([](Config& c) { c.server_port = 43000; })},
      {"settings under a table are ignored", "[default]\nserver_port = 41000\n", {}, Config{}},
      {"unknown keys ignored",
       "foo = 1\n",
       {"APP_AGENT_FOO=1", "APP_AGENT_=x", "APP_AGENT_A..B=1"},
       Config{}},
      {"base path", "", {"APP_AGENT_LOCATION_BASE_PATH=/tmp/agent"}, with([](Config& c) {
         c.location_base_path = "/tmp/agent";
       })},
      {"quoted text", "", {"APP_AGENT_LOG_LEVEL=\"debug\""}, with([](Config& c) {
         c.log_level = "debug";
       })},
      {"surrounding spaces in the name", "", {"APP_AGENT_ LOG_LEVEL =warn"}, with([](Config& c) {
         c.log_level = "warn";
       })},
      {"port bounds", "", {"APP_AGENT_SERVER_PORT=65535"}, with([](Config& c) {
         c.server_port = 65535;
       })},
      {"line-ending backslash before a non-ASCII letter",
       "logs_dir_location = \"\"\"a\\\n  \xc3\xa9\"\"\"\n",
       {},
       with([](Config& c) { c.logs_dir_location = "a\xc3\xa9"; })},
      {"keys of the most parts",
       dotted_key(max_key_parts) + " = 1\n",
       {"APP_AGENT_" + dotted_key(max_key_parts) + "=1"},
       Config{}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir root;
    const auto working = root / "work";
    test_support::make_folders(working);
    if (!test.toml.empty()) write_file(root / "App.toml", test.toml);
    const auto loaded = load(working, test.environment);
    ASSERT_TRUE(std::holds_alternative<Config>(loaded)) << std::get<LoadError>(loaded).description;
    EXPECT_EQ(std::get<Config>(loaded), test.expected);
  }
}

TEST(ConfigLoad, WrongTypesAndRangesFail) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {"APP_AGENT_SERVER_PORT=70000"}},
      {"", {"APP_AGENT_SERVER_PORT=-1"}},
      {"", {"APP_AGENT_SERVER_PORT=abc"}},
      {"", {"APP_AGENT_SERVER_PORT=1.5"}},
      {"", {"APP_AGENT_LOG_LEVEL=1"}},
      {"", {"APP_AGENT_LOG_LEVEL=true"}},
      {"", {"APP_AGENT_LOGS_DIR_LOCATION=[1, 2]"}},
      {"", {"APP_AGENT_SERVER_PORT.X=1"}},
      {"server_port = \"42950\"\n", {}},
      {"location_base_path = 3\n", {}},
      {"this is not toml\n", {}},
  };
  for (const auto& [toml, environment] : cases) {
    SCOPED_TRACE(toml + (environment.empty() ? "" : environment.front()));
    TempDir root;
    if (!toml.empty()) write_file(root / "App.toml", toml);
    const auto loaded = load(root.path(), environment);
    ASSERT_TRUE(std::holds_alternative<LoadError>(loaded));
    EXPECT_FALSE(std::get<LoadError>(loaded).description.empty());
  }
}

// Each used to reach a failed assertion or an "unreachable" point inside toml++.
const std::vector<std::string> malformed_toml = {
    "[}", "[\xce\x83]", "{c = \xce\x83}", "\xce\x83", "\"a\"\xc2\xa1", "[1, 2}", "{a = 1]"};

TEST(ConfigLoad, MalformedTomlInTheEnvironmentIsPlainText) {
  for (const auto& value : malformed_toml) {
    SCOPED_TRACE(value);
    TempDir root;
    const auto loaded = load(root.path(), {"APP_AGENT_LOG_LEVEL=" + value});
    ASSERT_TRUE(std::holds_alternative<Config>(loaded)) << std::get<LoadError>(loaded).description;
    EXPECT_EQ(std::get<Config>(loaded).log_level, value);
  }
}

TEST(ConfigLoad, MalformedTomlInTheFileIsALoadError) {
  for (const auto& value : malformed_toml) {
    SCOPED_TRACE(value);
    TempDir root;
    write_file(root / "App.toml", "log_level = " + value + "\n");
    const auto loaded = load(root.path(), {});
    ASSERT_TRUE(std::holds_alternative<LoadError>(loaded));
    EXPECT_EQ(std::get<LoadError>(loaded).description.rfind("TOML file ", 0), 0u)
        << std::get<LoadError>(loaded).description;
  }
}

TEST(ConfigLoad, OverDeepKeysAreLoadErrors) {
  const std::string deep = dotted_key(30'000);
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {"APP_AGENT_" + deep + "=1"}},
      {"", {"APP_AGENT_" + dotted_key(max_key_parts + 1) + "=1"}},
      {deep + " = 1\n", {}},
      {"[" + deep + "]\n", {}},
      {"x = {" + deep + " = 1}\n", {}},
      {"server_port = 1\n" + dotted_key(max_key_parts) + ".a = 1\n", {}},
  };
  for (const auto& [toml, environment] : cases) {
    SCOPED_TRACE(toml.substr(0, 40) +
                 (environment.empty() ? "" : environment.front().substr(0, 40)));
    TempDir root;
    if (!toml.empty()) write_file(root / "App.toml", toml);
    const auto loaded = load(root.path(), environment);
    ASSERT_TRUE(std::holds_alternative<LoadError>(loaded));
    const auto& description = std::get<LoadError>(loaded).description;
    EXPECT_NE(description.find(environment.empty() ? "TOML file" : "environment variable"),
              std::string::npos)
        << description;
    EXPECT_LT(description.size(), 300u);
  }
}

TEST(ConfigLoad, OverDeepTypedValueIsPlainText) {
  TempDir root;
  const std::string value = "{" + dotted_key(30'000) + " = 1}";
  const auto loaded = load(root.path(), {"APP_AGENT_LOGS_DIR_LOCATION=" + value});
  ASSERT_TRUE(std::holds_alternative<Config>(loaded)) << std::get<LoadError>(loaded).description;
  EXPECT_EQ(std::get<Config>(loaded).logs_dir_location, value);
}

TEST(ConfigLoad, ErrorNamesKeyAndLayer) {
  TempDir root;
  const auto loaded = load(root.path(), {"APP_AGENT_SERVER_PORT=abc"});
  const auto& description = std::get<LoadError>(loaded).description;
  EXPECT_NE(description.find("server_port"), std::string::npos) << description;
  EXPECT_NE(description.find("environment"), std::string::npos) << description;
}

TEST(ConfigLevel, ParsesNamesIgnoringCaseOnly) {
  EXPECT_EQ(parse_level("Debug"), log::Level::debug);
  EXPECT_EQ(parse_level("OFF"), log::Level::off);
  EXPECT_EQ(parse_level("trace"), log::Level::trace);
  EXPECT_EQ(parse_level("wArN"), log::Level::warn);
  for (const char* bad : {"verbose", "", " info", "info ", "information"}) {
    EXPECT_EQ(parse_level(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace app_agent::config
