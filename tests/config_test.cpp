#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "config/file_trust.hpp"
#include "config/load.hpp"
#include "support/temp_dir.hpp"

namespace app_agent::config {
namespace {

using ::testing::HasSubstr;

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
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
    EXPECT_EQ(*loaded, test.expected);
  }
}

TEST(ConfigLoad, WrongTypesAndRangesFailNamingKeyLayerAndValue) {
  const std::string environment_layer = "environment variable(s) with prefix APP_AGENT_";
  const std::string port = "invalid value for key \"server_port\" in ";
  const std::string port_range = ", expected an integer from 0 to 65535";
  struct Case {
    std::string toml;
    std::vector<std::string> environment;
    std::string expected;  // "{file}" stands for the App.toml's path
  };
  const std::vector<Case> cases = {
      {"",
       {"APP_AGENT_SERVER_PORT=70000"},
       port + environment_layer + ": found integer 70000" + port_range},
      {"",
       {"APP_AGENT_SERVER_PORT=-1"},
       port + environment_layer + ": found integer -1" + port_range},
      {"",
       {"APP_AGENT_SERVER_PORT=abc"},
       port + environment_layer + ": found text \"abc\"" + port_range},
      {"",
       {"APP_AGENT_SERVER_PORT=1.5"},
       port + environment_layer + ": found decimal 1.5" + port_range},
      {"", {"APP_AGENT_SERVER_PORT.X=1"}, port + environment_layer + ": found map" + port_range},
      {"",
       {"APP_AGENT_LOG_LEVEL=1"},
       "invalid value for key \"log_level\" in " + environment_layer +
           ": found integer 1, expected a text"},
      {"",
       {"APP_AGENT_LOG_LEVEL=true"},
       "invalid value for key \"log_level\" in " + environment_layer +
           ": found boolean true, expected a text"},
      {"",
       {"APP_AGENT_LOGS_DIR_LOCATION=[1, 2]"},
       "invalid value for key \"logs_dir_location\" in " + environment_layer +
           ": found list, expected a text"},
      {"server_port = \"42950\"\n",
       {},
       port + "TOML file {file}: found text \"42950\"" + port_range},
      {"location_base_path = 3\n",
       {},
       "invalid value for key \"location_base_path\" in TOML file {file}: found integer 3, "
       "expected a text"},
      {"this is not toml\n",
       {},
       "TOML file {file}: Error while parsing key-value pair: expected '=', saw 'i' (line 1, "
       "column 6)"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.toml + (test.environment.empty() ? "" : test.environment.front()));
    TempDir root;
    if (!test.toml.empty()) write_file(root / "App.toml", test.toml);
    const auto loaded = load(root.path(), test.environment);
    ASSERT_FALSE(loaded.has_value());
    std::string expected = test.expected;
    if (const auto at = expected.find("{file}"); at != std::string::npos) {
      expected.replace(at, 6, root / "App.toml");
    }
    EXPECT_EQ(loaded.error().text, expected);
  }
}

TEST(ConfigTrust, OnlyTheUsersOwnOrRootsFileThatOthersCannotWrite) {
  struct Case {
    uid_t owner;
    mode_t permissions;
    std::optional<std::string> why;
  };
  const std::vector<Case> cases = {
      {1000, 0644, std::nullopt},
      {1000, 0600, std::nullopt},
      {1000, 04755, std::nullopt},
      {0, 0644, std::nullopt},
      {1000, 0664, "users other than its owner can write it (permissions 0664)"},
      {1000, 0646, "users other than its owner can write it (permissions 0646)"},
      {0, 0666, "users other than its owner can write it (permissions 0666)"},
      {1001, 0644, "it belongs to user 1001, not to the user running the agent (1000) or root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + " " + std::to_string(c.permissions));
    EXPECT_EQ(why_not_trusted(c.owner, c.permissions, 1000), c.why);
  }
}

TEST(ConfigLoad, AppTomlOthersCanWriteIsPassedOverAndTold) {
  struct Case {
    mode_t permissions;
    std::optional<uid_t> owner;  // another user's, made only when the test runs as root
    std::string why;             // empty when the file is read
  };
  const std::vector<Case> cases = {
      {0644, std::nullopt, ""},
      {0664, std::nullopt, "users other than its owner can write it (permissions 0664)"},
      {0606, std::nullopt, "users other than its owner can write it (permissions 0606)"},
      {0644, 4242, "it belongs to user 4242, not to the user running the agent"},
      {0000, 4242, "it belongs to user 4242, not to the user running the agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.permissions) + (c.owner ? " of another user" : ""));
    if (c.owner && ::geteuid() != 0) continue;
    TempDir root;
    test_support::make_folders(root / "shared/project");
    const auto file = root / "shared/App.toml";
    write_file(file, "server_port = 41000\nlog_level = \"debug\"\n");
    ASSERT_EQ(::chmod(file.c_str(), c.permissions), 0);
    if (c.owner) {
      ASSERT_EQ(::chown(file.c_str(), *c.owner, *c.owner), 0);
    }
    std::vector<std::string> notices;
    const auto loaded = load(root / "shared/project", {"APP_AGENT_LOG_LEVEL=warn"},
                             [&](const std::string& text) { notices.push_back(text); });
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
    // The environment applies either way; the file only when it is read.
    EXPECT_EQ(loaded->log_level, "warn");
    EXPECT_EQ(loaded->server_port, c.why.empty() ? 41000 : 42950);
    if (c.why.empty()) {
      EXPECT_TRUE(notices.empty());
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].rfind("App.toml at " + file + " is not read: " + c.why, 0), 0u)
          << notices[0];
    }
  }
}

// Each used to reach a failed assertion or an "unreachable" point inside toml++.
const std::vector<std::string> malformed_toml = {
    "[}", "[\xce\x83]", "{c = \xce\x83}", "\xce\x83", "\"a\"\xc2\xa1", "[1, 2}", "{a = 1]"};

// So is a typed value nested too deep to read.
TEST(ConfigLoad, MalformedTomlInTheEnvironmentIsPlainText) {
  auto values = malformed_toml;
  values.push_back("{" + dotted_key(30'000) + " = 1}");
  for (const auto& value : values) {
    SCOPED_TRACE(value.substr(0, 40));
    TempDir root;
    const auto loaded = load(root.path(), {"APP_AGENT_LOG_LEVEL=" + value});
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
    EXPECT_EQ(loaded->log_level, value);
  }
}

TEST(ConfigLoad, MalformedTomlInTheFileIsALoadError) {
  for (const auto& value : malformed_toml) {
    SCOPED_TRACE(value);
    TempDir root;
    write_file(root / "App.toml", "log_level = " + value + "\n");
    const auto loaded = load(root.path(), {});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text.rfind("TOML file ", 0), 0u) << loaded.error().text;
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
    ASSERT_FALSE(loaded.has_value());
    const auto& description = loaded.error().text;
    EXPECT_THAT(description, HasSubstr(environment.empty() ? "TOML file" : "environment variable"));
    EXPECT_LT(description.size(), 300u);
  }
}

TEST(ConfigLevel, ParsesNamesIgnoringCaseOnly) {
  EXPECT_EQ(parse_level("Debug").value(), log::Level::debug);
  EXPECT_EQ(parse_level("OFF").value(), log::Level::off);
  EXPECT_EQ(parse_level("trace").value(), log::Level::trace);
  EXPECT_EQ(parse_level("wArN").value(), log::Level::warn);
  for (const char* bad : {"verbose", "", " info", "info ", "information"}) {
    EXPECT_EQ(parse_level(bad).error().text,
              "attempted to convert a string that doesn't match an existing log level: " +
                  std::string(bad))
        << bad;
  }
}

}  // namespace
}  // namespace app_agent::config
