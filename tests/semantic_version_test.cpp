#include <gtest/gtest.h>

#include "identity.hpp"
#include "util/semantic_version.hpp"

namespace app_agent::util {
namespace {

TEST(SemanticVersion, ParsesTheIdentityAndRejectsMalformedText) {
  EXPECT_EQ(parse_semantic_version(identity::version), (SemanticVersion{0, 0, 9, "", ""}));
  EXPECT_EQ(parse_semantic_version("1.2.3-beta.1+build.5"),
            (SemanticVersion{1, 2, 3, "beta.1", "build.5"}));
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "a.b.c"}) {
    EXPECT_EQ(parse_semantic_version(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace app_agent::util
