#include <gtest/gtest.h>

#include "application/app_location.hpp"

namespace app_agent::application {
namespace {

#ifdef _WIN32
// Windows has no bundles: the location is the executable's folder, in any of its spellings.
TEST(AppLocation, WindowsExecutableFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(C:\Users\A B\AppData\Local\Programs\BrelkoAppAgent\BrelkoAppAgent.exe)",
       R"(C:\Users\A B\AppData\Local\Programs\BrelkoAppAgent)"},
      {R"(\\server\share\agent\BrelkoAppAgent.exe)", R"(\\server\share\agent)"},
      {"C:/tools/BrelkoAppAgent.app/Contents/MacOS/BrelkoAppAgent.exe",
       "C:/tools/BrelkoAppAgent.app/Contents/MacOS"},
  };
  for (const auto& [executable, expected] : cases) {
    const auto location = compute_app_location(executable);
    ASSERT_TRUE(location.has_value()) << executable;
    EXPECT_EQ(*location, expected) << executable;
  }
}
#else
TEST(AppLocation, BundleRuleKeepsItsDotDots) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Applications/BrelkoAppAgent.app/Contents/MacOS/BrelkoAppAgent",
       "/Applications/BrelkoAppAgent.app/Contents/MacOS/../../.."},
      {"/opt/tools/BrelkoAppAgent.app/Contents/MacOS/agent",
       "/opt/tools/BrelkoAppAgent.app/Contents/MacOS"},
      {"/opt/tools/brelkoappagent.app/Contents/MacOS/BrelkoAppAgent",
       "/opt/tools/brelkoappagent.app/Contents/MacOS"},
      {"/opt/agent.app/Contents/MacOS/agent", "/opt/agent.app/Contents/MacOS/../../.."},
      {"/agent.app/Contents/MacOS/agent", "/agent.app/Contents/MacOS/../../.."},
      {"/usr/local/bin/agent", "/usr/local/bin"},
      {"/x/agent.app/Contents/Resources/agent", "/x/agent.app/Contents/Resources"},
      // Copies that Archive Utility and Finder name after the bundle are still the bundle.
      {"/Users/u/Downloads/BrelkoAppAgent 2.app/Contents/MacOS/BrelkoAppAgent",
       "/Users/u/Downloads/BrelkoAppAgent 2.app/Contents/MacOS/../../.."},
      {"/Applications/BrelkoAppAgent copy.app/Contents/MacOS/BrelkoAppAgent",
       "/Applications/BrelkoAppAgent copy.app/Contents/MacOS/../../.."},
      {"/Applications/BrelkoAppAgent copy 2.app/Contents/MacOS/BrelkoAppAgent",
       "/Applications/BrelkoAppAgent copy 2.app/Contents/MacOS/../../.."},
      // Only look like one: another name, a name with no space, a missing level, no ".app".
      {"/x/Other.app/Contents/MacOS/BrelkoAppAgent", "/x/Other.app/Contents/MacOS"},
      {"/x/BrelkoAppAgent2.app/Contents/MacOS/BrelkoAppAgent",
       "/x/BrelkoAppAgent2.app/Contents/MacOS"},
      {"/x/BrelkoAppAgent .app/Contents/MacOS/BrelkoAppAgent",
       "/x/BrelkoAppAgent .app/Contents/MacOS"},
      {"/x/BrelkoAppAgent.app/MacOS/BrelkoAppAgent", "/x/BrelkoAppAgent.app/MacOS"},
      {"/x/BrelkoAppAgent/Contents/MacOS/BrelkoAppAgent", "/x/BrelkoAppAgent/Contents/MacOS"},
      {"Contents/MacOS/BrelkoAppAgent", "Contents/MacOS"},
  };
  for (const auto& [executable, expected] : cases) {
    const auto location = compute_app_location(executable);
    ASSERT_TRUE(location.has_value()) << executable;
    EXPECT_EQ(*location, expected) << executable;
  }
}
#endif

TEST(AppLocation, FailuresNameTheirStep) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "error while getting executable file name"},
      {"/usr/bin/..", "error while getting executable file name"},
      {"/usr/bin/bad\xff", "error while getting executable file name string"},
      {"agent", "error while getting app location"},
  };
  for (const auto& [executable, message] : cases) {
    const auto location = compute_app_location(executable);
    ASSERT_FALSE(location.has_value()) << executable;
    EXPECT_EQ(location.error().text, message);
  }
}

}  // namespace
}  // namespace app_agent::application
