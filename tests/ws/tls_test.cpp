/*
 * Checks the client's wss path against a server in the same process, with certificates made afresh
 * for each test. The fixture builds the keys and the server context; a test then points
 * SSL_CERT_FILE at an authority file, starts a server and dials, in that order, because the trust
 * setting has to be in place when the client verifies. The echo peer passes the SNI it saw back to
 * the test thread through a promise. Besides echo and certificate checks, the tests make sure that
 * deadlines, Close and the handshake limit take effect while TLS is waiting for bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "base/net/errors.h"
#include "base/net/tcp.h"
#include "support/temp_dir.h"
#include "ws/dialer.h"
#include "ws/tls_conn.h"
#include "ws_test_support.h"
#include "wstest/raw_frames.h"
#include "wstest/server.h"
#include "wstest/test_pki.h"

using namespace std::chrono_literals;

namespace {

class WsTls : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = wstest::makeTestPki(dir_.path());
    ASSERT_TRUE(made.has_value()) << made.error().text();
    pki_ = *made;
    auto context = wstest::serverContext(pki_);
    ASSERT_TRUE(context.has_value()) << context.error().text();
    context_ = std::move(*context);
  }

  // A TLS server whose peer records the SNI it saw and echoes every frame until the end.
  std::unique_ptr<wstest::Server> echoServer() {
    // The options point into the fixture and the peer callback captures `this`, so the server must
    // not outlive the fixture. Tests keep it as a local, which is destroyed before the fixture is.
    wstest::Server::Options options;
    options.tls = context_.get();
    auto server = wstest::Server::start(
        [this](wstest::Peer& peer) {
          // Recorded before the upgrade, so the name is known even if the HTTP step fails. A
          // promise takes one value only, so each sni_ serves a single TLS connection.
          if (auto* tls = dynamic_cast<ws::TlsConn*>(&peer.conn())) sni_.set_value(tls->serverName());
          if (!wstest_support::upgrade(peer)) return;
          // Sends back up to 16 frames with their opcode and payload; a close frame or a failed
          // read or write ends the loop earlier.
          for (int i = 0; i < 16; ++i) {
            auto frame = peer.readFrame();
            if (!frame || frame->opcode == ws::kClose) return;
            if (!peer.writeRaw(wstest::serverFrame(frame->opcode, frame->payload))) return;
          }
        },
        options);
    EXPECT_TRUE(server.has_value()) << server.error().text();
    return server ? std::move(*server) : nullptr;
  }

  // Dials `host` on the server's port, whatever `host` resolves to.
  base::Result<std::unique_ptr<ws::Conn>> dialAs(const wstest::Server& server, const std::string& host,
                                                 base::Duration limit = 10s) {
    ws::Dialer dialer;
    dialer.HandshakeTimeout = limit;
    const uint16_t port = server.port();
    // Ignores the address the dialer asks for and connects to IPv4 loopback, while the URL's host
    // still decides the SNI and the certificate check. So "relay.zvn.invalid" needs no DNS entry.
    dialer.NetDial = [port](std::string_view, std::string_view) {
      return base::net::TcpConn::dial(base::net::Address::loopback(base::net::Family::IPv4, port), 10s);
    };
    return dialer.Dial("wss://" + host + ":" + std::to_string(port) + "/relay");
  }

  std::string sni() {
    auto future = sni_.get_future();
    return future.wait_for(10s) == std::future_status::ready ? future.get() : "<none seen>";
  }

  testsupport::TempDir dir_;
  wstest::TestPki pki_;
  ws::SslCtxPtr context_;
  std::promise<std::string> sni_;
};

TEST_F(WsTls, MessagesRoundTripUnderTheTestAuthority) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki_.caFile);
  auto server = echoServer();
  ASSERT_TRUE(server);
  auto conn = ws::Dialer{}.Dial(server->url("/relay"));
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  EXPECT_EQ(sni(), "localhost");

  // A TLS record carries at most 16'384 bytes of data, so 200'000 bytes need at least 13 records.
  const std::string big(200'000, 'b');  // many TLS records, many mask chunks
  for (const std::string& payload : {std::string("over tls"), big}) {
    ASSERT_TRUE((*conn)->WriteMessage(ws::kBinary, payload).has_value());
    auto echoed = (*conn)->ReadMessage();
    ASSERT_TRUE(echoed.has_value()) << echoed.error().text();
    EXPECT_EQ(echoed->text(), payload);
  }
}

TEST_F(WsTls, AnIpAddressIsCheckedAgainstTheCertificateAndNotSentAsSni) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki_.caFile);
  auto server = echoServer();
  ASSERT_TRUE(server);
  // SNI carries DNS names, not literal addresses, so the peer should see none, while the client
  // still matches the address against the certificate.
  auto conn = dialAs(*server, "127.0.0.1");
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  EXPECT_EQ(sni(), "");
}

// Each case spoils one thing: the authority, the host name or the address. All three reach the
// same loopback server through dialAs, so the refusal comes from verification and not from a
// failed connect.
TEST_F(WsTls, CertificatesThatDoNotCheckOutAreRefused) {
  const struct {
    const char* name;
    std::string trusted;
    std::string host;
    std::string error;
  } cases[] = {
      {"unknown authority", pki_.otherCaFile, "localhost",
       "tls: failed to verify certificate: unable to get local issuer certificate"},
      {"wrong host name", pki_.caFile, "relay.zvn.invalid", "tls: failed to verify certificate: hostname mismatch"},
      {"wrong address", pki_.caFile, "127.0.0.2", "tls: failed to verify certificate: IP address mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv trust("SSL_CERT_FILE", c.trusted);
    // The previous round's server may have set its value already, and setting it twice throws. The
    // swap happens while no server is running: the old one ended with the last loop pass.
    sni_ = {};
    auto server = echoServer();
    ASSERT_TRUE(server);
    auto conn = dialAs(*server, c.host);
    ASSERT_FALSE(conn.has_value());
    EXPECT_EQ(conn.error().text(), c.error);
  }
}

TEST_F(WsTls, ReadDeadlineAndCloseReachAWaitingTlsRead) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki_.caFile);
  auto server = echoServer();
  ASSERT_TRUE(server);
  auto conn = ws::Dialer{}.Dial(server->url("/relay"));
  ASSERT_TRUE(conn.has_value()) << conn.error().text();

  (*conn)->SetReadDeadline(base::net::deadlineAfter(100ms));
  // The timeout must not spoil the connection: the same one is read again below once the deadline
  // is lifted.
  auto timedOut = (*conn)->ReadMessage();
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_TRUE(timedOut.error().is(base::net::kErrTimeout)) << timedOut.error().text();

  (*conn)->SetReadDeadline(base::net::kNoDeadline);
  // A future from std::async waits in its destructor, and this one is declared after conn, so the
  // reading thread ends before its connection is freed.
  auto reader = std::async(std::launch::async, [&] { return (*conn)->ReadMessage(); });
  // Still waiting after 100 ms shows that the read is blocked, so the Close below really meets a
  // read in progress.
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  (void)(*conn)->Close();
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  auto closed = reader.get();
  ASSERT_FALSE(closed.has_value());
  // The echo peer answers our close frame or the close wakes the read: either way it ends.
  EXPECT_TRUE(closed.error().is(base::net::kErrClosed) || closed.error().is(ws::kErrPeerClosed)) << closed.error().text();
}

TEST_F(WsTls, HandshakeTimeLimitCoversTls) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", pki_.caFile);
  // A plain TCP peer that never answers the TLS hello.
  auto server = wstest::Server::start([](wstest::Peer& peer) { peer.waitForEnd(); });
  ASSERT_TRUE(server.has_value());
  // The TCP connect inside dialAs has its own 10 s limit and succeeds on loopback, so the 200 ms
  // run out during the TLS handshake.
  auto conn = dialAs(**server, "localhost", 200ms);
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().is(base::net::kErrTimeout)) << conn.error().text();
}

}  // namespace
