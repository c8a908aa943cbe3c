#include <gtest/gtest.h>

#include "server/routes/query_form.hpp"

namespace app_agent::server::routes {
namespace {

TEST(QueryForm, SingleFieldRules) {
  const std::optional<std::string> absent;
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"", "user_id", absent},
      {"user_id=u1", "user_id", "u1"},
      {"user_id=", "user_id", ""},
      {"user_id", "user_id", ""},
      {"user_id=u1&user_id=u1", "user_id", absent},
      {"user_id=u1&user_id=u2", "user_id", absent},
      {"user_id=a+b", "user_id", "a b"},
      {"user_id=a%2Bb", "user_id", "a+b"},
      {"path=a+b%2Fc", "path", "a b/c"},
      {"path.x=1", "path", "1"},
      {"path[0]=1", "path", "1"},
      {"user%5Fid=u1", "user_id", "u1"},
      {"USER_ID=u1", "user_id", absent},
      {"&&user_id=u1&&", "user_id", "u1"},
      {"_method=PUT&user_id=u1&other=2", "user_id", "u1"},
      {"user_id=a=b", "user_id", "a=b"},
      {"user_id=%zz%4", "user_id", "%zz%4"},
      {"user_id=%", "user_id", "%"},
      {"user_id=%ff", "user_id", "\xEF\xBF\xBD"},
      {"user_id=%C3%A9", "user_id", "\xC3\xA9"},
      {"user_id=%0A%1B", "user_id", "\n\x1b"},
      {"user_id=%00", "user_id", std::string(1, '\0')},
      // Bytes sent as they are, unescaped: UTF-8 kept, anything else replaced.
      {"user_id=\xC3\xA9", "user_id", "\xC3\xA9"},
      {"user_id=a\xff", "user_id", "a\xEF\xBF\xBD"},
      {"user_id\xff=u1", "user_id", absent},
  };
  for (const auto& [query, name, expected] : cases) {
    EXPECT_EQ(single_form_field(query, name), expected) << query;
  }
}

TEST(QueryForm, ManyFieldsAndLongValues) {
  std::string query;
  for (int i = 0; i < 10000; ++i) query += "f" + std::to_string(i) + "=v&";
  query += "user_id=" + std::string(100000, 'x');
  EXPECT_EQ(single_form_field(query, "user_id")->size(), 100000u);
}

}  // namespace
}  // namespace app_agent::server::routes
