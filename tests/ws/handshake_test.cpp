/*
 * Checks the client's side of the WebSocket handshake: the request it sends, the address it dials,
 * the answers it takes or refuses and the input it rejects before connecting. Where an answer
 * matters, a scripted loopback server gives it and passes what it saw back to the test body; where
 * only the address or an early refusal matters, NetDial is replaced and no connection is made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "base/net/errors.h"
#include "base/net/tcp.h"
#include "base/text.h"
#include "ws/dialer.h"
#include "ws/http_response.h"
#include "ws_test_support.h"
#include "wstest/raw_frames.h"
#include "wstest/server.h"

using namespace std::chrono_literals;

namespace {

using wstest::Peer;
using wstest::Server;

// Bounds the waits on the server's handler and several of the handshakes, so that a fault shows as
// a failed check and not as a hang.
constexpr auto kWait = 10s;

// The key goes into the hash as the base64 text of the header, not as the 16 bytes it decodes to.
TEST(WsHandshake, AcceptValueIsBase64OfSha1OfKeyAndGuid) {
  // The example of RFC 6455, section 1.3.
  EXPECT_EQ(ws::acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(ws::acceptValue(wstest_support::kFixedKey), "BACScCJPNqyz+UBoqMH89VmURoA=");
}

// The whole request is compared, so the order of the lines counts too. Of the extra headers, those
// that the handshake sets itself (host, sec-websocket-key, CONNECTION) are dropped whatever their
// case, while the repeated X-Two keeps both values in order.
TEST(WsHandshake, RequestLinesAreExact) {
  std::promise<std::string> received;
  auto server = Server::start([&](Peer& peer) {
    auto request = peer.readRequest();
    received.set_value(request ? request->raw : "");
    if (request) (void)peer.acceptUpgrade(*request);
    peer.waitForEnd();
  });
  ASSERT_TRUE(server.has_value()) << server.error().text();
  ws::Dialer dialer;
  dialer.HandshakeTimeout = kWait;
  dialer.random = wstest_support::fixedRandom();
  const ws::RequestHeaders extra = {{"Origin", "http://viewer"}, {"host", "evil"}, {"sec-websocket-key", "x"},
                                    {"X-Two", "a"}, {"X-Two", "b"}, {"CONNECTION", "close"}};
  auto conn = dialer.Dial((*server)->url("/stream?device=viewer-1&e2e=1&role=view"), extra);
  ASSERT_TRUE(conn.has_value()) << conn.error().text();

  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  const std::string host = "127.0.0.1:" + std::to_string((*server)->port());
  EXPECT_EQ(future.get(),
            "GET /stream?device=viewer-1&e2e=1&role=view HTTP/1.1\r\n"
            "Host: " + host + "\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Key: MDEyMzQ1Njc4OWFiY2RlZg==\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Origin: http://viewer\r\n"
            "X-Two: a\r\n"
            "X-Two: b\r\n"
            "\r\n");
}

TEST(WsHandshake, KeyIsSixteenFreshRandomBytes) {
  std::mutex mutex;
  std::vector<std::string> keys;
  auto server = Server::start([&](Peer& peer) {
    auto request = peer.readRequest();
    if (!request) return;
    {
      // The key is stored before the answer goes out, so once Dial has returned, its key is in the
      // vector and the count below can be exact.
      std::lock_guard lock(mutex);
      keys.push_back(request->header("Sec-WebSocket-Key"));
    }
    (void)peer.acceptUpgrade(*request);
    peer.waitForEnd();
  });
  ASSERT_TRUE(server.has_value());
  for (int i = 0; i < 2; ++i) {
    auto conn = ws::Dialer{}.Dial((*server)->url());
    ASSERT_TRUE(conn.has_value()) << conn.error().text();
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  for (const std::string& key : keys) {
    const auto decoded = base::base64Decode(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(decoded->size(), 16u);
  }
}

// One scripted answer and what Dial must make of it. An answer whose status line and headers parse
// is handed to the caller through response, even though Dial itself fails.
struct AnswerCase {
  const char* name;
  // The answer, with "{accept}" standing for the right accept value of the request's key.
  std::string answer;
  std::string error;
  int statusCode;  // 0: no answer parsed
  std::string body;
};

// The bodies show how the end is found. Content-Length 21 covers the 16 characters of the text,
// the line break and "mor", and leaves the final e out. The chunked answer joins "busy " and
// "now". The 404 gives no length and the server does not close first, so the body can only be what
// came along with the headers.
TEST(WsHandshake, RefusedAnswersGiveTheirTextAndCloseTheConnection) {
  const AnswerCase cases[] = {
      {"refusal", "HTTP/1.1 403 Forbidden\r\nContent-Length: 21\r\n\r\nthe user said no\r\nmore", "ws: server answered 403 Forbidden", 403,
       "the user said no\r\nmor"},
      {"chunked refusal", "HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nbusy \r\n3\r\nnow\r\n0\r\n\r\n",
       "ws: server answered 403 Forbidden", 403, "busy now"},
      {"not found, no length", "HTTP/1.0 404 Not Found\r\n\r\nwhat came with the answer",
       "ws: server answered 404 Not Found", 404, "what came with the answer"},
      {"plain 200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "ws: server answered 200 OK", 200, ""},
      {"no upgrade header",
       "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n",
       "ws: 101 without the upgrade headers — not a WebSocket server", 101, ""},
      {"no connection token",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Accept: {accept}\r\n\r\n",
       "ws: 101 without the upgrade headers — not a WebSocket server", 101, ""},
      {"wrong accept",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
       "ws: Sec-WebSocket-Accept does not match the key we sent", 101, ""},
      {"missing accept", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
       "ws: Sec-WebSocket-Accept does not match the key we sent", 101, ""},
      {"not http", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "ws: malformed HTTP response \"SSH-2.0-OpenSSH_9.2\"", 0, ""},
      {"bad status code", "HTTP/1.1 1O1 Switching\r\n\r\n", "ws: malformed HTTP status code \"1O1\"", 0, ""},
      {"bad header line", "HTTP/1.1 101 Switching Protocols\r\nUpgrade websocket\r\n\r\n",
       "ws: malformed MIME header line: \"Upgrade websocket\"", 0, ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<bool> clientClosed;
    auto server = Server::start([&](Peer& peer) {
      auto request = peer.readRequest();
      if (!request) return clientClosed.set_value(false);
      // The key is different for each connection, so a right accept value has to be worked out
      // here from the request; answers without the placeholder pass unchanged.
      const std::string answer =
          base::replaceAll(c.answer, "{accept}", ws::acceptValue(request->header("Sec-WebSocket-Key")));
      (void)peer.writeRaw(answer);
      // Reports whether the client hung up by itself, since this handler does not close first.
      clientClosed.set_value(peer.waitForEnd());
    });
    ASSERT_TRUE(server.has_value());
    std::optional<ws::HttpResponse> response;
    ws::Dialer dialer;
    dialer.HandshakeTimeout = kWait;
    auto conn = dialer.Dial((*server)->url("/stream"), {}, &response);
    ASSERT_FALSE(conn.has_value());
    EXPECT_EQ(conn.error().text(), c.error);
    if (c.statusCode == 0) {
      EXPECT_FALSE(response.has_value());
    } else {
      ASSERT_TRUE(response.has_value());
      EXPECT_EQ(response->statusCode, c.statusCode);
      EXPECT_EQ(response->body, c.body);
    }
    auto closed = clientClosed.get_future();
    ASSERT_EQ(closed.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(closed.get()) << "the client left the connection open";
  }
}

// Header names and the two tokens come in unusual case, and the upgrade token is second in a list.
// The same write also carries a first frame, which the client may already have taken in while
// reading the headers.
TEST(WsHandshake, TokensMatchInAnyCaseWithinLists) {
  auto server = Server::start([&](Peer& peer) {
    auto request = peer.readRequest();
    if (!request) return;
    (void)peer.writeRaw("HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nconnection: keep-alive, UPGRADE\r\n"
                        "sec-websocket-accept: " + ws::acceptValue(request->header("Sec-WebSocket-Key")) + "\r\n\r\n" +
                        wstest::serverFrame(ws::kText, "right after the answer"));
    peer.waitForEnd();
  });
  ASSERT_TRUE(server.has_value());
  auto conn = ws::Dialer{}.Dial((*server)->url());
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  // The frame that came in the same packet as the answer is not lost.
  auto message = (*conn)->ReadMessage();
  ASSERT_TRUE(message.has_value()) << message.error().text();
  EXPECT_EQ(message->text(), "right after the answer");
}

// ws and http default to port 80, wss and https to 443, and a port in the URL wins. IPv6 addresses
// keep their brackets, without which the port could not be told from the address.
TEST(WsHandshake, DefaultPortsAndBracketsReachTheDialFunction) {
  const std::pair<const char*, const char*> cases[] = {
      {"ws://relay.example/ws", "relay.example:80"},
      {"wss://relay.example/relay", "relay.example:443"},
      {"http://relay.example", "relay.example:80"},
      {"https://relay.example", "relay.example:443"},
      {"ws://[::1]/stream", "[::1]:80"},
      {"wss://[2001:db8::7]/relay", "[2001:db8::7]:443"},
      {"ws://10.1.2.3:9150/stream", "10.1.2.3:9150"},
  };
  for (const auto& [url, address] : cases) {
    SCOPED_TRACE(url);
    std::string network;
    std::string dialled;
    const base::Error refused("refused by the test");
    ws::Dialer dialer;
    // Records the address and refuses, so the test needs no real host behind these names; Dial
    // must pass this very error on.
    dialer.NetDial = [&](std::string_view net, std::string_view to) -> base::Result<std::unique_ptr<base::net::TcpConn>> {
      network = net;
      dialled = to;
      return base::fail(refused);
    };
    auto conn = dialer.Dial(url);
    ASSERT_FALSE(conn.has_value());
    EXPECT_TRUE(conn.error().is(refused));
    EXPECT_EQ(network, "tcp");
    EXPECT_EQ(dialled, address);
  }
}

TEST(WsHandshake, IPv6LoopbackHostIsBracketed) {
  std::promise<std::string> host;
  Server::Options options;
  options.family = base::net::Family::IPv6;
  auto server = Server::start(
      [&](Peer& peer) {
        auto request = peer.readRequest();
        host.set_value(request ? request->header("Host") : "");
        if (request) (void)peer.acceptUpgrade(*request);
        peer.waitForEnd();
      },
      options);
  // A machine without IPv6 loopback cannot start this server, which says nothing about the client,
  // so the test is skipped and not failed.
  if (!server) GTEST_SKIP() << "no IPv6 loopback here: " << server.error().text();
  const std::string url = "ws://[::1]:" + std::to_string((*server)->port()) + "/";
  auto conn = ws::Dialer{}.Dial(url);
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  // This wait needs no limit: the handler sets host before it answers, and Dial has already
  // succeeded.
  EXPECT_EQ(host.get_future().get(), "[::1]:" + std::to_string((*server)->port()));
  EXPECT_EQ((*conn)->RemoteAddr().toString(), "[::1]:" + std::to_string((*server)->port()));
}

// The connection and the request succeed here and only the answer is missing, so the limit has to
// go on running after connecting. On timeout the client must also close, which the server sees as
// the end.
TEST(WsHandshake, HandshakeTimeLimitCoversTheAnswer) {
  std::promise<bool> clientClosed;
  auto server = Server::start([&](Peer& peer) {
    (void)peer.readRequest();  // and never answer
    clientClosed.set_value(peer.waitForEnd());
  });
  ASSERT_TRUE(server.has_value());
  ws::Dialer dialer;
  dialer.HandshakeTimeout = 200ms;
  auto conn = dialer.Dial((*server)->url());
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().is(base::net::kErrTimeout)) << conn.error().text();
  auto closed = clientClosed.get_future();
  ASSERT_EQ(closed.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(closed.get());
}

// Each URL or header is bad in itself, so Dial must fail before NetDial is called. In "h:9150" the
// part before the colon is read as a scheme, not as a host. The line break in the last value would
// add a second Host header to the request.
TEST(WsHandshake, RefusedBeforeConnecting) {
  const struct {
    const char* url;
    ws::RequestHeaders headers;
    const char* error;
  } cases[] = {
      {"ftp://h/", {}, "ws: unsupported scheme \"ftp\""},
      {"h:9150", {}, "ws: unsupported scheme \"h\""},
      {"ws://h:x/", {}, "ws: bad url \"ws://h:x/\": invalid port \":x\" after host"},
      {"ws:///stream", {}, "ws: bad url \"ws:///stream\": missing host"},
      {"ws://h/", {{"Bad Name", "x"}}, "ws: invalid request header \"Bad Name\""},
      {"ws://h/", {{"X-Smuggle", "a\r\nHost: evil"}}, "ws: invalid request header \"X-Smuggle\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    bool dialled = false;
    ws::Dialer dialer;
    dialer.NetDial = [&](std::string_view, std::string_view) -> base::Result<std::unique_ptr<base::net::TcpConn>> {
      dialled = true;
      return base::fail(base::Error("unexpected dial"));
    };
    auto conn = dialer.Dial(c.url, c.headers);
    ASSERT_FALSE(conn.has_value());
    EXPECT_EQ(conn.error().text(), c.error);
    EXPECT_FALSE(dialled);
  }
}

}  // namespace
