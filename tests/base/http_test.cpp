/*
 * Runs the HTTP client against real servers on the loopback address and checks what went over the
 * wire as well as what came back. Peer records requests and repeats one set reply, which suits the
 * tests of methods, limits, proxies and refusals; updatefeed::Feed serves bodies by path, with
 * delays and TLS, for the streaming and certificate tests. Failures are told apart by error
 * identity, such as kErrTimeout against kErrCanceled, and time checks use wide bounds so that a
 * slow machine does not fail them.
 */
#include "base/http.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "base/net/errors.h"
#include "base/net/tcp.h"
#include "fakelocalhost/http_server.h"
#include "support/temp_dir.h"
#include "updatefeed/feed.h"
#include "wstest/test_pki.h"

using namespace std::chrono_literals;

namespace {

using base::http::Client;
using base::http::ClientOptions;
using base::http::Schemes;
using fakelocalhost::HttpReply;
using fakelocalhost::HttpRequest;
using fakelocalhost::HttpServer;

// A server that records each request and answers with what the test set.
class Peer {
 public:
  // The handler captures this, which holds because the mutex member makes a Peer neither copyable
  // nor movable. A failed start throws, since ASSERT macros cannot be used in a constructor.
  Peer() {
    auto server = HttpServer::start(0, [this](const HttpRequest& request) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      return reply_;
    });
    if (!server) throw std::runtime_error(server.error().text());
    server_ = std::move(*server);
  }
  std::string url(const std::string& path = "/x") const { return "http://127.0.0.1:" + std::to_string(server_->port()) + path; }
  // The reply stays in force for later requests until another is set. Without the lock it could
  // change while the handler is copying it.
  void answer(HttpReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  // Returns a copy made under the lock, so a test can walk through it while the server goes on
  // recording.
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  HttpReply reply_;
  std::vector<HttpRequest> requests_;
  // Declared last and so destroyed first: the handler uses the mutex, reply and list above, which
  // must outlive the server.
  std::unique_ptr<HttpServer> server_;
};

// Port 0 lets the system pick a free port. The listener is dropped on return, so a connection to
// that number should be refused, unless another program takes it in between. If listening fails, 9
// is returned.
uint16_t unusedPort() {
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  return listener ? (*listener)->localAddress().port() : 9;
}

HttpReply reply(int status, std::string body = "", std::string reason = "") {
  HttpReply out;
  out.status = status;
  out.body = std::move(body);
  out.reason = std::move(reason);
  return out;
}

TEST(HttpClient, MethodsBodiesAndHeadersReachTheServer) {
  Peer peer;
  peer.answer(reply(200, "{\"ok\":true}"));
  const Client client({.timeout = 5s});
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    auto response = client.sendJSON(method, peer.url("/api/pin"), R"({"pin":"1234"})");
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\"ok\":true}");
  }
  ASSERT_TRUE(client.get(peer.url("/api/status?x=1")));
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The first three requests came from the loop over methods; the GET, which has no body, is
  // looked at separately below.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].path, "/api/pin");
    EXPECT_EQ(requests[i].body, R"({"pin":"1234"})");
    EXPECT_EQ(requests[i].header("content-type"), "application/json");
    // No Expect header means the body is sent without first asking the server for a 100 Continue.
    EXPECT_EQ(requests[i].header("Expect"), "");
  }
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[3].method, "GET");
  EXPECT_EQ(requests[3].target, "/api/status?x=1");
  EXPECT_EQ(requests[3].body, "");
}

// Rows with no reason expect the standard phrase for their code, while the 503 row expects the
// server's own wording. A status such as 409 or 500 is still a response, not an error; success()
// is what separates the 2xx codes, as 204 / 100 is 2 and 302 / 100 is 3.
TEST(HttpClient, StatusLines) {
  Peer peer;
  const struct {
    HttpReply reply;
    const char* line;
  } cases[] = {
      {reply(204), "204 No Content"},
      {reply(409, "taken"), "409 Conflict"},
      {reply(503, "", "Warming Up"), "503 Warming Up"},
      {reply(500), "500 Internal Server Error"},
      {reply(302), "302 Found"},  // redirects are not followed
  };
  for (const auto& c : cases) {
    peer.answer(c.reply);
    auto response = Client({.timeout = 5s}).get(peer.url());
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->status, c.reply.status);
    EXPECT_EQ(response->statusLine, c.line);
    EXPECT_EQ(response->success(), c.reply.status / 100 == 2);
  }
}

TEST(HttpClient, TheBodyIsCappedBeforeItGrows) {
  Peer peer;
  peer.answer(reply(200, std::string(10000, 'a') + "tail"));
  // The server sends 10,004 bytes against a cap of 1000. The call still succeeds, with the first
  // 1000 bytes and a mark that the rest is missing.
  auto response = Client({.timeout = 5s, .maxBodyBytes = 1000}).get(peer.url());
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->body, std::string(1000, 'a'));
  EXPECT_TRUE(response->bodyTruncated);
  // A caller that cannot use part of a body goes through wholeBody, which turns the mark into an
  // error.
  auto whole = base::http::wholeBody(*response);
  ASSERT_FALSE(whole);
  EXPECT_TRUE(whole.error().is(base::http::kErrBodyTooLarge));

  base::http::Request request;
  request.url = peer.url();
  request.maxBodyBytes = 16;  // a request may ask for less, never for more than the client's cap
  response = Client({.timeout = 5s}).send(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body.size(), 16u);
  request.maxBodyBytes = 1 << 30;
  response = Client({.timeout = 5s, .maxBodyBytes = 100}).send(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body.size(), 100u);

  peer.answer(reply(200, std::string(1000, 'b')));  // exactly the cap is whole
  response = Client({.timeout = 5s, .maxBodyBytes = 1000}).get(peer.url());
  ASSERT_TRUE(response);
  EXPECT_FALSE(response->bodyTruncated);
  EXPECT_TRUE(base::http::wholeBody(*response));
}

TEST(HttpClient, TimeLimitAndCancellation) {
  Peer peer;
  HttpReply slow = reply(200, "late");
  // The delay is longer than the 5 s bound checked below, so staying under the bound shows that
  // the client gave up and did not wait for the reply.
  slow.delay = 10s;
  peer.answer(slow);

  auto start = std::chrono::steady_clock::now();
  auto response = Client({.timeout = 300ms}).get(peer.url());
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().is(base::net::kErrTimeout)) << response.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  std::stop_source stop;
  start = std::chrono::steady_clock::now();
  // The stop comes 200 ms into the call, from another thread, so it has to interrupt a request
  // already under way.
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  response = Client().get(peer.url(), stop.get_token());
  // Joined before the ASSERT, which may leave the test: destroying a thread that is still joinable
  // ends the program.
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().is(base::net::kErrCanceled)) << response.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Already stopped: no request at all.
  response = Client().get(peer.url(), stop.get_token());
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().is(base::net::kErrCanceled));
}

TEST(HttpClient, TransportErrorsNameTheRequest) {
  const std::string url = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/api/status";
  auto response = Client({.timeout = 5s}).get(url);
  ASSERT_FALSE(response);
  // rfind with position 0 matches at the start alone, making this a prefix test. What follows the
  // URL is the transport's own wording and is left open.
  EXPECT_EQ(response.error().text().rfind("Get \"" + url + "\": ", 0), 0u) << response.error().text();
  response = Client({.timeout = 5s}).sendJSON("DELETE", url, "{}");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text().rfind("Delete \"" + url + "\": ", 0), 0u) << response.error().text();
  EXPECT_FALSE(Client().get("ftp://127.0.0.1/file"));
}

TEST(HttpClient, LoopbackOnlyRefusesOtherHostsBeforeConnecting) {
  const Client client({.timeout = 2s, .destination = base::http::Destination::LoopbackOnly});
  // The name localhost is refused although it usually means this machine: a name would have to be
  // resolved first. 127.0.0.1.example.com merely begins like a loopback address, and text that is
  // no URL is refused in the same way.
  for (const char* url : {"http://10.0.0.7:9150/api/status", "http://example.com/", "http://localhost:9150/",
                          "http://127.0.0.1.example.com/", "http://[fe80::1]:9150/", "not a url", "http://0.0.0.0:9150/"}) {
    auto response = client.get(url);
    ASSERT_FALSE(response) << url;
    EXPECT_TRUE(response.error().is(base::http::kErrRefusedDestination)) << url << ": " << response.error().text();
  }
  Peer peer;
  peer.answer(reply(200, "here"));
  auto response = client.get(peer.url());
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->body, "here");
}

TEST(HttpClient, ProxySettingsApplyUnlessTheClientSaysNever) {
  Peer target;
  target.answer(reply(200, "direct"));
  Peer proxy;
  proxy.answer(reply(200, "via proxy"));
  const std::string proxyURL = "http://127.0.0.1:" + proxy.url("").substr(proxy.url("").rfind(':') + 1);
  testsupport::ScopedEnv http("http_proxy", proxyURL), none("no_proxy", std::nullopt), noneUpper("NO_PROXY", std::nullopt);

  auto viaProxy = Client({.timeout = 5s}).get(target.url());
  ASSERT_TRUE(viaProxy) << viaProxy.error().text();
  EXPECT_EQ(viaProxy->body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, target.url());  // a proxy gets the absolute URL

  auto direct = Client({.timeout = 5s, .proxy = base::http::ProxyUse::Never}).get(target.url());
  ASSERT_TRUE(direct) << direct.error().text();
  EXPECT_EQ(direct->body, "direct");
  // Still the one request from before: the second client went straight to the target although
  // http_proxy was set.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace

// [SECTION] Streamed replies

TEST(HttpStream, PiecesArriveInOrderAfterTheHeadAndTheCallerMayStop) {
  updatefeed::Feed feed;
  std::string body;
  // 7 and 26 share no factor, so the letters run through the whole alphabet before repeating (a,
  // h, o, v, c and so on). Neighbouring bytes differ, which helps to show pieces lost or out of
  // order.
  for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + (i * 7) % 26);
  feed.put("/big", {.body = body});

  std::vector<std::string> events;
  std::string got;
  base::http::StreamHandlers handlers;
  handlers.onHead = [&](const base::http::Response& head) {
    events.push_back("head " + head.statusLine);
    return true;
  };
  handlers.onBody = [&](std::string_view piece) {
    // A run of pieces is noted as one "body" entry, so the list does not depend on how the data
    // was split. back() needs an entry to be there, which relies on onHead having run first.
    if (events.back() != "body") events.push_back("body");
    EXPECT_LE(piece.size(), base::http::kStreamPieceBytes);
    got += piece;
    return true;
  };
  base::http::Request request;
  request.url = feed.url("/big");
  auto response = Client({.timeout = 10s, .maxBodyBytes = 1000}).stream(request, handlers);
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_FALSE(response->bodyTruncated);
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 OK", "body"}));
  // Compared with == inside EXPECT_TRUE so that a failure does not print 300,000 letters twice.
  EXPECT_TRUE(got == body) << "the client's body cap does not cut a stream";

  // Stopping after the first 100 kB is not an error, and reading ends there.
  got.clear();
  // The piece that crosses 100,000 is added before the handler returns false, so got may end
  // somewhat above that size. onHead stays set from the first run.
  handlers.onBody = [&](std::string_view piece) {
    got += piece;
    return got.size() < 100000;
  };
  response = Client({.timeout = 10s}).stream(request, handlers);
  ASSERT_TRUE(response) << response.error().text();
  // Here the mark means that the caller stopped early; the call itself succeeds.
  EXPECT_TRUE(response->bodyTruncated);
  EXPECT_GE(got.size(), 100000u);
  EXPECT_LT(got.size(), body.size());
}

TEST(HttpStream, AHeadRefusedReadsNoBodyAndAnEmptyBodyStillShowsItsHead) {
  updatefeed::Feed feed;
  feed.put("/empty", {.body = ""});
  int pieces = 0;
  std::vector<int> heads;
  base::http::StreamHandlers handlers;
  // Returning false for the 404 ends the request after its head. The response is still handed back
  // with its status, and the text of the error page does not reach onBody.
  handlers.onHead = [&](const base::http::Response& head) {
    heads.push_back(head.status);
    return head.status == 200;
  };
  handlers.onBody = [&](std::string_view) {
    ++pieces;
    return true;
  };
  base::http::Request request;
  request.url = feed.url("/missing");
  auto response = Client({.timeout = 10s}).stream(request, handlers);
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->status, 404);
  request.url = feed.url("/empty");
  response = Client({.timeout = 10s}).stream(request, handlers);
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(heads, (std::vector<int>{404, 200}));
  // Zero covers both requests: the refused body was not delivered, and an empty one brings no
  // empty piece.
  EXPECT_EQ(pieces, 0);
}

TEST(HttpStream, TheHeaderLimitCoversTheHeadOnly) {
  updatefeed::Feed feed;
  // Three limits are kept apart: the head comes after 3 s, the header limit is 300 ms and the
  // whole request may take 20 s. The 2500 ms bound below lies under the head's delay, so passing
  // it means the header limit ended the call.
  feed.put("/slow-head", {.body = "x", .headDelay = 3s});
  feed.put("/slow-body", {.body = std::string(100, 'b'), .stallAfterBytes = 10, .stall = 1s});
  base::http::Request request;
  request.url = feed.url("/slow-head");
  request.headerTimeout = 300ms;
  // onHead is left unset here; the body is then read without asking.
  base::http::StreamHandlers handlers;
  std::string got;
  handlers.onBody = [&](std::string_view piece) {
    got += piece;
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  auto response = Client({.timeout = 20s}).stream(request, handlers);
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().is(base::net::kErrTimeout)) << response.error().text();
  EXPECT_NE(response.error().text().find("awaiting response headers"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

  // A body that pauses for longer than the header limit is not cut by it: the feed's own close
  // after the pause ends it, short of its length.
  request.url = feed.url("/slow-body");
  response = Client({.timeout = 20s}).stream(request, handlers);
  ASSERT_FALSE(response);
  EXPECT_FALSE(response.error().is(base::net::kErrTimeout)) << response.error().text();
  // The 10 bytes sent before the pause had already reached the handler when the call failed, so a
  // caller must expect part of a body ahead of an error. got was not cleared, as the first request
  // delivered nothing.
  EXPECT_EQ(got, std::string(10, 'b'));
}

TEST(HttpStream, HttpsTrustsTheCertificateFileOpenSSLWouldUse) {
  testsupport::TempDir temp;
  auto pki = wstest::makeTestPki(temp.path());
  ASSERT_TRUE(pki) << pki.error().text();
  auto context = wstest::serverContext(*pki);
  ASSERT_TRUE(context) << context.error().text();
  updatefeed::Feed feed(context->get());
  feed.put("/m.json", {.body = "{}"});
  {
    testsupport::ScopedEnv trust("SSL_CERT_FILE", pki->caFile);
    auto response = Client({.timeout = 10s}).get(feed.url("/m.json"));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->body, "{}");
  }
  // Same server, other authority: the handshake must now fail. It also shows that the variable is
  // looked at again for a new client, not once for the whole process.
  testsupport::ScopedEnv other("SSL_CERT_FILE", pki->otherCaFile);
  EXPECT_FALSE(Client({.timeout = 10s}).get(feed.url("/m.json")));
}

TEST(HttpClient, AGivenCAFileIsTheOnlyTrustAndHttpsOnlyRefusesHttp) {
  testsupport::TempDir temp;
  auto pki = wstest::makeTestPki(temp.path());
  ASSERT_TRUE(pki) << pki.error().text();
  auto context = wstest::serverContext(*pki);
  ASSERT_TRUE(context) << context.error().text();
  updatefeed::Feed feed(context->get());
  feed.put("/m.json", {.body = "{}"});
  // The option wins over SSL_CERT_FILE either way.
  testsupport::ScopedEnv elsewhere("SSL_CERT_FILE", pki->otherCaFile);
  // The variable names the wrong authority here and the option the right one, so success must come
  // from the option.
  auto trusted = Client({.timeout = 10s, .schemes = Schemes::HttpsOnly, .caFile = pki->caFile}).get(feed.url("/m.json"));
  ASSERT_TRUE(trusted) << trusted.error().text();
  EXPECT_EQ(trusted->body, "{}");
  testsupport::ScopedEnv right("SSL_CERT_FILE", pki->caFile);
  // Now the two are swapped. The right authority in the environment must not be added to the one
  // given, or this request would succeed.
  EXPECT_FALSE(Client({.timeout = 10s, .caFile = pki->otherCaFile}).get(feed.url("/m.json")));

  updatefeed::Feed plain;
  plain.put("/m.json", {.body = "{}"});
  // Shows that this feed does answer over http, so that the failure on the next line can be put
  // down to HttpsOnly.
  EXPECT_TRUE(Client({.timeout = 10s}).get(plain.url("/m.json")));
  EXPECT_FALSE(Client({.timeout = 10s, .schemes = Schemes::HttpsOnly}).get(plain.url("/m.json")));
  EXPECT_EQ(plain.requested().size(), 1u) << "an http URL is refused before anything is sent";
}
