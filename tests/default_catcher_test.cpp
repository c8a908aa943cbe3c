#include <gtest/gtest.h>

#include "server/response/response.hpp"
#include "server/server/default_catcher.hpp"

namespace app_agent::server::server {
namespace {

namespace http = boost::beast::http;

TEST(DefaultCatcher, BodyIsStatusReasonAndTargetAsReceived) {
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {404, "/no-such-path", "404 Not Found (/no-such-path)"},
      {404, "/no-such-path?a=1&b=%20", "404 Not Found (/no-such-path?a=1&b=%20)"},
      {404, "/x?", "404 Not Found (/x?)"},
      {403, "/health-check", "403 Forbidden (/health-check)"},
      {400, "/", "400 Bad Request (/)"},
      {418, "/", "418 I'm a teapot (/)"},
      {431, "/", "431 Request Header Fields Too Large (/)"},
      {500, "/x", "500 Internal Server Error (/x)"},
      {511, "/", "511 Network Authentication Required (/)"},
      {306, "/", "306 Redirection (/)"},
      {425, "/", "425 Client Error (/)"},
      {509, "/", "509 Server Error (/)"},
      {199, "/", "199 Informational (/)"},
      {299, "/", "299 Success (/)"},
      {99, "/", "99 Unknown (/)"},
      {600, "/", "600 Unknown (/)"},
  };
  for (const auto& [status, target, body] : cases) {
    EXPECT_EQ(catcher_body(static_cast<std::uint16_t>(status), target), body);
  }
  const auto response = default_catcher(404, "/a");
  EXPECT_EQ(response.result_int(), 404);
  EXPECT_EQ(response[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(response[http::field::content_length], "18");
}

// The header lines of an answer as written, in their order.
std::vector<std::pair<std::string, std::string>> written_fields(const response::Response& answer) {
  std::string wire;
  response::serialize(answer, true, wire);
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t line = wire.find("\r\n") + 2;
  for (std::size_t end; (end = wire.find("\r\n", line)) != line; line = end + 2) {
    const std::size_t colon = wire.find(": ", line);
    fields.emplace_back(wire.substr(line, colon - line), wire.substr(colon + 2, end - colon - 2));
  }
  EXPECT_EQ(wire.substr(line + 2), std::string_view(answer.body()));
  return fields;
}

std::vector<std::string> values(const std::vector<std::pair<std::string, std::string>>& fields,
                                std::string_view name) {
  std::vector<std::string> found;
  for (const auto& [field, value] : fields) {
    if (field == name) found.push_back(value);
  }
  return found;
}

TEST(ResponseHeaders, MissingOnesAddedExistingOnesKept) {
  auto response = response::json_response(R"({"canOpen":true})");
  response.set(http::field::server, "custom");
  response.set("X-Frame-Options", "DENY");
  response.insert(http::field::access_control_allow_origin, "https://a.test");
  response.insert(http::field::access_control_allow_origin, "https://b.test");
  const auto fields = written_fields(response);

  using Values = std::vector<std::string>;
  EXPECT_EQ(values(fields, "Server"), Values{"custom"});
  EXPECT_EQ(values(fields, "X-Frame-Options"), Values{"DENY"});
  EXPECT_EQ(values(fields, "X-Content-Type-Options"), Values{"nosniff"});
  EXPECT_EQ(values(fields, "Permissions-Policy"), Values{"interest-cohort=()"});
  EXPECT_EQ(values(fields, "Access-Control-Allow-Origin"), Values{"*"});
  EXPECT_EQ(values(fields, "Vary"), Values{"Origin"});
  EXPECT_EQ(values(fields, "Date").size(), 1u);
  EXPECT_EQ(values(fields, "Content-Type"), Values{"application/json"});
  EXPECT_EQ(values(fields, "Content-Length"), Values{"16"});
}

// Every answer's headers in one order: its own, the standard ones, and `Connection` last.
TEST(ResponseHeaders, WrittenInOneOrder) {
  auto response = default_catcher(404, "/a");
  response.version(10);
  response.keep_alive(true);
  std::vector<std::string> names;
  for (const auto& [name, value] : written_fields(response)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Content-Length", "Server",
                                             "X-Content-Type-Options", "X-Frame-Options",
                                             "Permissions-Policy", "Date",
                                             "Access-Control-Allow-Origin", "Vary", "Connection"}));
}

}  // namespace
}  // namespace app_agent::server::server
