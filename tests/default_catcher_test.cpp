#include <gtest/gtest.h>

#include "server/cors/cors.hpp"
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

TEST(ResponseHeaders, MissingOnesAddedExistingOnesKept) {
  auto response = response::json_response(R"({"canOpen":true})");
  response.set(http::field::server, "custom");
  response.set("X-Frame-Options", "DENY");
  response.insert(http::field::access_control_allow_origin, "https://a.test");
  response.insert(http::field::access_control_allow_origin, "https://b.test");
  response::add_standard_headers(response);
  cors::Cors::on_response(response);

  EXPECT_EQ(response[http::field::server], "custom");
  EXPECT_EQ(response["X-Frame-Options"], "DENY");
  EXPECT_EQ(response["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(response["Permissions-Policy"], "interest-cohort=()");
  EXPECT_EQ(response.count(http::field::access_control_allow_origin), 1u);
  EXPECT_EQ(response[http::field::access_control_allow_origin], "*");
  EXPECT_EQ(response[http::field::vary], "Origin");
  EXPECT_EQ(response.count(http::field::date), 1u);
  EXPECT_EQ(response[http::field::content_type], "application/json");
  EXPECT_EQ(response[http::field::content_length], "16");
}

}  // namespace
}  // namespace app_agent::server::server
