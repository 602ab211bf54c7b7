// The test peer itself: its request parser and limits, and the model behind the local host API.
#include "fakelocalhost/fake_local_host.h"

#include <gtest/gtest.h>

#include "base/http.h"
#include "base/net/tcp.h"

using namespace std::chrono_literals;

namespace fakelocalhost {
namespace {

using base::Json;

// Each test gets its own running host and its own client, and both go away with the fixture. A
// failed start throws because gtest's ASSERT macros cannot be used in a constructor; the test then
// fails before its body runs.
class FakeLocalHostTest : public ::testing::Test {
 protected:
  FakeLocalHostTest() {
    auto host = FakeLocalHost::start();
    if (!host) throw std::runtime_error(host.error().text());
    host_ = std::move(*host);
  }
  // Makes one request to the host. An HTTP error status is an ordinary result here; only a failed
  // exchange is recorded as a test failure, and an empty Response is then returned so that the
  // caller's comparisons can still run. An empty body sends no Content-Type either.
  base::http::Response send(const std::string& method, const std::string& path, const std::string& body = "") {
    base::http::Request request;
    request.method = method;
    request.url = host_->baseURL() + path;
    if (!body.empty()) {
      request.body = body;
      request.headers.emplace_back("Content-Type", "application/json");
    }
    auto response = client_.send(request);
    EXPECT_TRUE(response) << response.error().text();
    return response ? *response : base::http::Response{};
  }
  Json get(const std::string& path) { return Json::parse(send("GET", path).body); }

  std::unique_ptr<FakeLocalHost> host_;
  base::http::Client client_{{.timeout = 5s}};
};

TEST(HttpServerParser, RequestHeads) {
  // The query is cut from the path, the spaces around the header's value are trimmed, and the
  // lookup ignores the case of the header's name.
  auto ok = parseRequestHead("POST /api/kick?x=1 HTTP/1.1\r\nHost: a\r\nContent-Type:  application/json \r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->method, "POST");
  EXPECT_EQ(ok->path, "/api/kick");
  EXPECT_EQ(ok->header("content-type"), "application/json");
  // In order: nothing at all, no version, an unsupported version, two spaces that leave the target
  // empty, a header line without a colon, and a header without a name.
  for (const char* bad : {"", "GET /", "GET / HTTP/2", "GET  / HTTP/1.1", "GET / HTTP/1.1\r\nno colon", "GET / HTTP/1.1\r\n: empty"})
    EXPECT_FALSE(parseRequestHead(bad)) << bad;
}

TEST_F(FakeLocalHostTest, OversizeRequestsAreRefusedWithoutReadingThem) {
  auto conn = base::net::TcpConn::dial("127.0.0.1:" + std::to_string(host_->port()), 5s);
  ASSERT_TRUE(conn);
  // No body byte follows the announced length, so the 413 must come from the head alone; a server
  // that waited for the body would leave the read below without an answer.
  ASSERT_TRUE((*conn)->writeAll("POST /api/pin HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n"));
  std::string answer(64, '\0');
  auto n = (*conn)->read(std::span(reinterpret_cast<uint8_t*>(answer.data()), answer.size()));
  ASSERT_TRUE(n);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 413");

  // This head never reaches its blank line, so only the size limit can end it. The write's result
  // is dropped because the server may answer and close while bytes are still being sent.
  auto second = base::net::TcpConn::dial("127.0.0.1:" + std::to_string(host_->port()), 5s);
  ASSERT_TRUE(second);
  (void)(*second)->writeAll("GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes + 10, 'a'));
  n = (*second)->read(std::span(reinterpret_cast<uint8_t*>(answer.data()), answer.size()));
  ASSERT_TRUE(n);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 431");
}

TEST_F(FakeLocalHostTest, ActionsChangeTheModel) {
  host_->setResource("/api/sessions", Json::array({Json{{"id", 1}, {"who", "a"}}, Json{{"id", 2}, {"who", "b"}}}));
  // Removing id 1 leaves one session, and the viewer count in the status follows the list: 2 - 1 =
  // 1. The later kick of id 9 matches no session and gets 404.
  EXPECT_EQ(send("POST", "/api/kick", R"({"block":false,"id":1})").status, 204);
  EXPECT_EQ(get("/api/sessions").size(), 1u);
  EXPECT_EQ(get("/api/status")["viewers"], 1);
  EXPECT_EQ(send("POST", "/api/kick", R"({"block":true,"id":9})").status, 404);

  EXPECT_EQ(send("POST", "/api/share", R"({"on":false})").status, 204);
  EXPECT_EQ(get("/api/status")["share"]["state"], "off");
  EXPECT_EQ(get("/api/status")["sharing"], false);

  EXPECT_EQ(send("POST", "/api/chat", R"({"text":"hello"})").status, 204);
  EXPECT_EQ(get("/api/chat")["ver"], 1);
  EXPECT_EQ(get("/api/chat")["messages"][0]["text"], "hello");

  EXPECT_EQ(send("POST", "/api/service", R"({"action":"install"})").status, 204);
  EXPECT_EQ(get("/api/service")["running"], true);
  EXPECT_EQ(send("POST", "/api/menuentry", R"({"action":"uninstall"})").status, 400);  // its word is "remove"
  EXPECT_EQ(send("POST", "/api/pin", R"({"pin":"4321"})").status, 204);
  EXPECT_EQ(get("/api/status")["pinSet"], true);
  EXPECT_EQ(send("POST", "/api/e2e", R"({"pin":"ABCD-EFGH"})").status, 204);
  EXPECT_EQ(get("/api/e2e")["custom"], true);

  EXPECT_EQ(send("POST", "/api/pins", R"({"name":"door","caps":[],"days":1,"folder":"","once":false,"pin":"555"})").status, 201);
  // The host picks the key's id, so it is read back from the list before the PUT and DELETE that
  // need it.
  const std::string id = get("/api/pins")[0]["id"];
  EXPECT_EQ(send("PUT", "/api/pins", R"({"id":")" + id + R"(","name":"gate"})").status, 204);
  EXPECT_EQ(get("/api/pins")[0]["name"], "gate");
  const auto refused = send("PUT", "/api/pins", R"({"id":"nope"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "  no such key: nope\n");
  EXPECT_EQ(send("DELETE", "/api/pins", R"({"id":")" + id + R"("})").status, 204);
  EXPECT_TRUE(get("/api/pins").empty());

  // Three different refusals: a body that does not parse, a known path with the wrong method, and
  // an unknown path.
  EXPECT_EQ(send("POST", "/api/share", "{not json").status, 400);
  EXPECT_EQ(send("GET", "/api/kick").status, 405);
  EXPECT_EQ(send("GET", "/api/nothing").status, 404);
  EXPECT_EQ(send("GET", "/panel").status, 200);
  // Both POSTs count, the one answered 404 included; the GET refused with 405 is not counted under
  // POST.
  EXPECT_EQ(host_->count("POST", "/api/kick"), 2u);
}

TEST_F(FakeLocalHostTest, ScriptsAnswerFirstAndRunOut) {
  HttpReply busy;
  busy.status = 503;
  // Scripted replies queue up per method and path: 503 twice, then 418 once, and the fourth
  // request falls through to the model's 200.
  host_->script("GET", "/api/pins", busy, 2);
  HttpReply teapot;
  teapot.status = 418;
  host_->script("GET", "/api/pins", teapot, 1);
  EXPECT_EQ(send("GET", "/api/pins").status, 503);
  EXPECT_EQ(send("GET", "/api/pins").status, 503);
  EXPECT_EQ(send("GET", "/api/pins").status, 418);
  EXPECT_EQ(send("GET", "/api/pins").status, 200);

  HttpReply dropped;
  dropped.dropConnection = true;
  host_->script("GET", "/api/status", dropped);
  base::http::Request request;
  request.url = host_->baseURL() + "/api/status";
  // Uses the client directly, since send() would record the expected transport error as a test
  // failure.
  EXPECT_FALSE(client_.send(request));
  host_->clearScripts();
  EXPECT_EQ(send("GET", "/api/status").status, 200);
  // The two are the dropped request and the one answered after it, so a request counts even when
  // its reply is never sent.
  EXPECT_TRUE(host_->waitForCount("GET", "/api/status", 2, 1s));

  host_->stop();
  EXPECT_FALSE(client_.send(request));  // refused, as when the host program is gone
}

}  // namespace
}  // namespace fakelocalhost
