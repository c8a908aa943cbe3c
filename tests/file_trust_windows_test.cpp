#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/file_trust.hpp"

namespace app_agent::config {
namespace {

TEST(FileTrustWindows, OnlyTheUserAdministratorsAndTheSystemMayOwnOrChangeIt) {
  const std::string user = "S-1-5-21-1-2-3-1001";
  const std::string administrators = "S-1-5-32-544";
  const std::string system = "S-1-5-18";
  struct Case {
    std::string owner;
    std::vector<std::string> writers;
    std::optional<std::string> why;
  };
  const std::vector<Case> cases = {
      // A file in the user's own folders.
      {user, {system, administrators, user}, std::nullopt},
      {administrators, {system, administrators}, std::nullopt},
      {system, {}, std::nullopt},
      {"S-1-5-21-1-2-3-1002",
       {user},
       "it belongs to S-1-5-21-1-2-3-1002, not to the user running the agent (" + user +
           "), the Administrators or the system"},
      // Users (a shared folder), Authenticated Users, Everyone (no access list at all).
      {user, {user, "S-1-5-32-545"}, "accounts other than its owner can change it (S-1-5-32-545)"},
      {user, {"S-1-5-11"}, "accounts other than its owner can change it (S-1-5-11)"},
      {user, {"S-1-1-0"}, "accounts other than its owner can change it (S-1-1-0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(why_not_trusted(c.owner, c.writers, user), c.why) << c.owner;
  }
}

}  // namespace
}  // namespace app_agent::config
