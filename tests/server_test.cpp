#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/health_answer.hpp"
#include "support/server_fixture.hpp"

namespace {

using namespace test_support;

void expect_standard_headers(const Reply& reply) {
  EXPECT_EQ(reply["Access-Control-Allow-Origin"], "*");
  EXPECT_EQ(reply["Vary"], "Origin");
  EXPECT_EQ(reply["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(reply["X-Frame-Options"], "SAMEORIGIN");
  EXPECT_EQ(reply["Permissions-Policy"], "interest-cohort=()");
  EXPECT_EQ(reply["Server"], "BrelkoAppAgent");
  EXPECT_FALSE(reply["Date"].empty());
  EXPECT_EQ(reply.count("Access-Control-Allow-Methods"), 0u);
}

using ServerRoutes = ServerFixture;

TEST_F(ServerRoutes, TableOfAnswers) {
  make_folders(app_path);
  start();
  const std::string json = "application/json";
  const std::string text = "text/plain; charset=utf-8";
  const std::optional<std::string> none;
  const std::string other = "https://evil.test";
  struct Case {
    std::string method, target;
    std::optional<std::string> origin;
    unsigned status;
    std::string body, type;
  };
  const std::vector<Case> cases = {
      {"GET", "/health-check", std::string(web_origin), 200, health_answer(), json},
      {"GET", "/health-check?x=1", std::string(web_origin), 200, health_answer(), json},
      {"GET", "/health-check", none, 403, "403 Forbidden (/health-check)", text},
      {"GET", "/health-check", other, 403, "403 Forbidden (/health-check)", text},
      {"GET", "/health-check", "https://app.brelko.com/", 403, "403 Forbidden (/health-check)",
       text},
      {"GET", "/health-check", "https://APP.brelko.com", 403, "403 Forbidden (/health-check)",
       text},
      {"POST", "/health-check", std::string(web_origin), 404, "404 Not Found (/health-check)",
       text},
      {"OPTIONS", "/health-check", std::string(web_origin), 404, "404 Not Found (/health-check)",
       text},
      {"GET", "/Health-Check", std::string(web_origin), 404, "404 Not Found (/Health-Check)", text},
      {"GET", "/no-such-path", none, 404, "404 Not Found (/no-such-path)", text},
      {"GET", "/no-such-path?a=1&b=%20", other, 404, "404 Not Found (/no-such-path?a=1&b=%20)",
       text},
      {"POST", "/shutdown", std::string(web_origin), 404, "404 Not Found (/shutdown)", text},
      {"GET", "/shutdown", other, 403, "403 Forbidden (/shutdown)", text},
      {"GET", "/shutdown", none, 403, "403 Forbidden (/shutdown)", text},
      {"FOO", "/x", std::string(web_origin), 400, "400 Bad Request (/)", text},
      {"GET", "/enable-autostart", std::string(web_origin), 200, R"({"success":true})", json},
      {"GET", "/disable-autostart", other, 403, "403 Forbidden (/disable-autostart)", text},
      {"GET", "/can-open", std::string(web_origin), 200, R"({"canOpen":false})", json},
      {"GET", "/open-url", std::string(web_origin), 200, R"({"opened":false})", json},
      // The absolute form, as a proxy sends it: the path and query are what count.
      {"GET", "http://127.0.0.1:42950/health-check?x=1", std::string(web_origin), 200,
       health_answer(), json},
      {"GET", "HTTP://localhost/no-such-path?a=1", none, 404, "404 Not Found (/no-such-path?a=1)",
       text},
      {"GET", "https://127.0.0.1", other, 404, "404 Not Found (/)", text},
      {"GET", "http:/health-check", std::string(web_origin), 404,
       "404 Not Found (http:/health-check)", text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " from " + c.origin.value_or("nowhere"));
    const Reply reply = get(port, c.target, c.origin, c.method);
    EXPECT_EQ(reply.result_int(), c.status);
    EXPECT_EQ(reply.body(), c.body);
    EXPECT_EQ(reply["Content-Type"], c.type);
    EXPECT_EQ(reply["Content-Length"], std::to_string(c.body.size()));
    expect_standard_headers(reply);
  }
  // The forbidden /shutdown calls above did not stop the server.
  EXPECT_EQ(get(port, "/health-check").result_int(), 200u);
}

TEST_F(ServerRoutes, HeadAnswersWithTheHeadersOfGet) {
  start();
  Connection connection(port);
  const Reply full = connection.get("/health-check");
  const Reply head = connection.get("/health-check", std::string(web_origin), "HEAD");
  EXPECT_EQ(head.result_int(), 200u);
  EXPECT_EQ(head["Content-Length"], full["Content-Length"]);
  EXPECT_EQ(head["Content-Type"], "application/json");
  EXPECT_EQ(head.body(), "");
  expect_standard_headers(head);
  // The connection is still in step: nothing of a body was sent after the HEAD answer.
  EXPECT_EQ(connection.get("/nothing").result_int(), 404u);
}

TEST_F(ServerRoutes, AllowedOriginComesFromTheStateFile) {
  start();
  write_state(R"({"appOrigin":"http://localhost:3000"})");
  EXPECT_EQ(get(port, "/health-check", "http://localhost:3000").result_int(), 200u);
  EXPECT_EQ(get(port, "/health-check").result_int(), 403u);
  write_state(R"({"appOrigin":null})");
  EXPECT_EQ(get(port, "/health-check").result_int(), 200u);
  write_state("not json");
  EXPECT_EQ(get(port, "/health-check").result_int(), 200u);
}

TEST_F(ServerRoutes, OpaqueAndEmptyOriginsAreNeverTheWebApplication) {
  start();
  struct Case {
    std::string app_origin;
    std::string origin;
  };
  // Sandboxed frames and file and data pages of any site send "null".
  const std::vector<Case> cases = {
      {"null", "null"}, {"", ""}, {std::string(web_origin), "null"}, {"", std::string(web_origin)}};
  for (const auto& [app_origin, origin] : cases) {
    SCOPED_TRACE("appOrigin \"" + app_origin + "\", Origin \"" + origin + "\"");
    write_state(R"({"appOrigin":")" + app_origin + R"("})");
    EXPECT_EQ(get(port, "/shutdown", origin).result_int(), 403u);
  }
}

TEST_F(ServerRoutes, FirstOriginHeaderCounts) {
  start();
  Connection connection(port);
  connection.send_raw("GET /health-check HTTP/1.1\r\nHost: x\r\nOrigin: " +
                      std::string(web_origin) + "\r\nOrigin: https://evil.test\r\n\r\n");
  EXPECT_EQ(connection.read_reply().result_int(), 200u);
}

// `count` header fields of a few bytes each.
std::string fields(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "F" + std::to_string(i) + ": v\r\n";
  return text;
}

// A request with the given framing fields and a body (33 bytes) that is itself a request.
std::string with_body(const std::string& framing) {
  return "GET /x HTTP/1.1\r\nHost: x\r\n" + framing +
         "\r\n\r\nGET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
}

TEST_F(ServerRoutes, BadRequestsGetAnErrorAnswerAndTheServerGoesOn) {
  start();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"garbage\r\n\r\n", "400 Bad Request (/)"},
      {"GET /x HTTP/9.9\r\n\r\n", "400 Bad Request (/)"},
      {"GET /x HTTP/1.1\r\nBad Header\r\n\r\n", "400 Bad Request (/)"},
      {"GET /x HTTP/1.1\r\nX: " + std::string(300000, 'a') + "\r\n\r\n",
       "431 Request Header Fields Too Large (/)"},
      // Fields of these sizes once ended the process inside the HTTP library.
      {"GET /x HTTP/1.1\r\nX: " + std::string(65533, 'a') + "\r\n\r\n",
       "431 Request Header Fields Too Large (/)"},
      {"GET /x HTTP/1.1\r\nX: " + std::string(65534, 'a') + "\r\n\r\n",
       "431 Request Header Fields Too Large (/)"},
      {"GET /x HTTP/1.1\r\n" + std::string(65534, 'a') + ": x\r\n\r\n",
       "431 Request Header Fields Too Large (/)"},
      {"GET /x HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
       "431 Request Header Fields Too Large (/)"},
      {"GET /x HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", "413 Payload Too Large (/)"},
      {"GET /x HTTP/1.1\r\nHost: x\r\n" + fields(101) + "\r\n",
       "431 Request Header Fields Too Large (/)"},
      // Host: exactly one in HTTP/1.1, at most one in HTTP/1.0.
      {"GET /x HTTP/1.1\r\n\r\n", "400 Bad Request (/)"},
      {"GET /x HTTP/1.1\r\nHost: x\r\nHost: x\r\n\r\n", "400 Bad Request (/)"},
      {"GET /x HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", "400 Bad Request (/)"},
      // A body in any transfer coding but chunked alone would be read as the next request, and
      // that request is answered (or run) if the connection stays open.
      {with_body("Transfer-Encoding: identity"), "400 Bad Request (/)"},
      {with_body("Transfer-Encoding: gzip"), "400 Bad Request (/)"},
      {with_body("Transfer-Encoding: chunked, identity"), "400 Bad Request (/)"},
      {with_body("Transfer-Encoding: xchunked"), "400 Bad Request (/)"},
      {with_body("Transfer-Encoding: identity\r\nTransfer-Encoding: chunked"),
       "400 Bad Request (/)"},
      {with_body("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked"),
       "400 Bad Request (/)"},
      {with_body("Transfer-Encoding: identity\r\nContent-Length: 33"), "400 Bad Request (/)"},
      {with_body("Content-Length: 33\r\nTransfer-Encoding: chunked"), "400 Bad Request (/)"},
      {"GET /x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "400 Bad Request (/)"},
  };
  for (const auto& [request, body] : cases) {
    SCOPED_TRACE(request.substr(0, 100));
    Connection connection(port);
    connection.send_raw(request);
    const Reply reply = connection.read_reply();
    EXPECT_EQ(reply.body(), body);
    expect_standard_headers(reply);
    EXPECT_TRUE(connection.closed_by_server());
  }
  EXPECT_EQ(get(port, "/health-check").result_int(), 200u);
}

TEST_F(ServerRoutes, KeepAliveServesSeveralRequestsOnOneConnection) {
  start();
  Connection connection(port);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(connection.get("/health-check").result_int(), 200u);
  // Pipelined requests are answered in order.
  connection.send_raw("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/a)");
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/b)");
}

TEST_F(ServerRoutes, ChunkedBodyAndFullHeadersAreTaken) {
  start();
  Connection connection(port);
  // The coding's name is a token, compared without regard to case.
  connection.send_raw(
      "GET /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:  Chunked \r\n\r\n"
      "5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/a)");
  // As many fields as are allowed, Host among them.
  connection.send_raw("GET /b HTTP/1.1\r\nHost: x\r\n" + fields(99) + "\r\n");
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/b)");
  EXPECT_EQ(connection.get("/c").body(), "404 Not Found (/c)");
}

// A client that waits to be told before it sends its body is told once, and only then; one
// that sends its body at once, or asks in HTTP/1.0, gets only the answer.
TEST_F(ServerRoutes, ExpectContinueIsAnsweredBeforeTheBody) {
  start();
  Connection connection(port);
  const std::string asking = "GET /a HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\n";
  connection.send_raw(asking + "Content-Length: 5\r\n\r\n");
  EXPECT_EQ(connection.read_reply().result_int(), 100u);
  connection.send_raw("hello");
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/a)");
  connection.send_raw(asking + "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/a)");
  connection.send_raw(
      "GET /b HTTP/1.0\r\nExpect: 100-continue\r\nConnection: keep-alive\r\n"
      "Content-Length: 2\r\n\r\nhi");
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/b)");
}

TEST_F(ServerRoutes, Http10RequestGetsAnHttp10AnswerAndKeepsAliveOnlyWhenAsked) {
  start();
  const std::string request =
      "GET /health-check HTTP/1.0\r\nOrigin: " + std::string(web_origin) + "\r\n";
  {
    Connection connection(port);
    connection.send_raw(request + "\r\n");
    const Reply reply = connection.read_reply();
    EXPECT_EQ(reply.version(), 10u);
    EXPECT_EQ(reply.result_int(), 200u);
    EXPECT_EQ(reply.body(), health_answer());
    EXPECT_EQ(reply.count("Connection"), 0u);
    // A further request is not answered: the server has closed the connection.
    boost::system::error_code ignored;
    connection.socket().write_some(boost::asio::buffer(request + "\r\n"), ignored);
    EXPECT_TRUE(connection.closed_by_server());
  }
  Connection connection(port);
  connection.send_raw(request + "Connection: keep-alive\r\n\r\n");
  const Reply reply = connection.read_reply();
  EXPECT_EQ(reply.version(), 10u);
  EXPECT_EQ(reply["Connection"], "keep-alive");
  EXPECT_EQ(connection.get("/x").result_int(), 404u);
}

TEST_F(ServerRoutes, IdleOrSlowConnectionIsClosedAfterFiveSeconds) {
  start();
  Connection idle(port);
  EXPECT_EQ(idle.get("/x").result_int(), 404u);
  Connection slow(port);
  slow.send_raw("GET /x HTTP/1.1\r\nHost: x\r\n");  // and the rest never comes
  const auto since = std::chrono::steady_clock::now();
  auto slow_closed = std::async(std::launch::async, [&] { return slow.closed_by_server(); });
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(slow_closed.get());
  const auto waited = std::chrono::steady_clock::now() - since;
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  EXPECT_LT(waited, std::chrono::milliseconds(7000));
}

TEST_F(ServerRoutes, AnswerTakingLongerThanTheKeepAliveIsStillDelivered) {
  answer_osascript("BrelkoAppAgent", 0, 6);
  start();
  Connection connection(port);
  EXPECT_EQ(connection.get("/health-check").result_int(), 200u);
  // And the connection is kept alive afterwards.
  EXPECT_EQ(connection.get("/x").result_int(), 404u);
}

TEST_F(ServerRoutes, SlowCommandDelaysOnlyItsOwnRequest) {
  answer_osascript("BrelkoAppAgent", 0, 3);
  start();
  auto slow = std::async(std::launch::async, [this] { return get(port, "/health-check"); });
  ASSERT_TRUE(osascript_started());
  const auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get(port, "/can-open?user_id=u").result_int(), 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(slow.get().result_int(), 200u);
}

// The next request on a connection, sent while the one before waits for its command, is read
// once that answer is written: its arrival, seen while nobody read, is not lost.
TEST_F(ServerRoutes, RequestSentWhileTheLastWaitsForItsCommandIsAnswered) {
  answer_osascript("BrelkoAppAgent", 0, 1);
  start();
  Connection connection(port, std::chrono::seconds(5));
  connection.send_raw("GET /health-check HTTP/1.1\r\nHost: x\r\nOrigin: " +
                      std::string(web_origin) + "\r\n\r\n");
  ASSERT_TRUE(osascript_started());
  connection.send_raw("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(connection.read_reply().result_int(), 200u);
  EXPECT_EQ(connection.read_reply().body(), "404 Not Found (/x)");
}

TEST_F(ServerRoutes, ShutdownAnswersThenStopsWithinTheGracePeriod) {
  start();
  auto open_connection = std::make_unique<Connection>(port);
  EXPECT_EQ(open_connection->get("/x").result_int(), 404u);
  const Reply reply = get(port, "/shutdown?now=1");
  EXPECT_EQ(reply.result_int(), 200u);
  EXPECT_EQ(reply.body(), R"({"success":true})");
  EXPECT_EQ(reply["Content-Type"], "application/json");
  expect_standard_headers(reply);
  // A connection still open during the grace period is still served, and a second stop
  // changes nothing.
  EXPECT_EQ(open_connection->get("/shutdown").body(), R"({"success":true})");
  // The acceptor closes on the serving task's own thread, just after the answer is sent.
  EXPECT_TRUE(eventually([this] { return !can_connect(port); }, std::chrono::seconds(1)));
  open_connection.reset();
  EXPECT_TRUE(stopped_within(std::chrono::milliseconds(1500)));
}

TEST_F(ServerRoutes, HeadShutdownStopsToo) {
  start();
  const Reply reply = get(port, "/shutdown", std::string(web_origin), "HEAD");
  EXPECT_EQ(reply.result_int(), 200u);
  EXPECT_EQ(reply.body(), "");
  EXPECT_TRUE(stopped_within(std::chrono::milliseconds(1500)));
}

TEST_F(ServerRoutes, IdleConnectionsAreToldToCloseAfterTheGracePeriod) {
  start();
  Connection idle(port);
  EXPECT_EQ(idle.get("/x").result_int(), 404u);
  const auto stop_requested = std::chrono::steady_clock::now();
  EXPECT_EQ(get(port, "/shutdown").result_int(), 200u);
  EXPECT_TRUE(idle.closed_by_server());
  const auto waited = std::chrono::steady_clock::now() - stop_requested;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_TRUE(stopped_within(std::chrono::milliseconds(1000)));
}

TEST_F(ServerRoutes, QuitFromOutsideIsTheSameGracefulStop) {
  answer_osascript("BrelkoAppAgent", 0, 1);
  start();
  auto slow = std::async(std::launch::async, [this] { return get(port, "/health-check"); });
  // The request is in progress once the fake osascript has started.
  ASSERT_TRUE(osascript_started());
  stop->trip();
  stop->trip();  // a second quit changes nothing
  EXPECT_EQ(slow.get().result_int(), 200u);
  EXPECT_TRUE(stopped_within(std::chrono::seconds(3)));
  EXPECT_FALSE(can_connect(port));
}

TEST_F(ServerRoutes, QuitBeforeTheServerListensIsKeptUntilItDoes) {
  stop->trip();
  start();
  EXPECT_TRUE(stopped_within(std::chrono::seconds(3)));
}

}  // namespace
