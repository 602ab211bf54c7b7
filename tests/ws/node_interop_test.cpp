// Our client against node-ws, a WebSocket implementation that is not ours, over ws and wss.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/temp_dir.h"
#include "ws/dialer.h"
#include "ws/errors.h"
#include "wstest/node_server.h"
#include "wstest/test_pki.h"

using namespace std::chrono_literals;

namespace {

// Byte i is i % 251. Because 251 is prime, the run never lines up with a power-of-two chunk: data
// shifted by 65'536 bytes would start at 65536 % 251 = 25, not 0, and fail the comparison.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

enum class Scheme { Plain, Tls };

// Runs each test against a fresh node-ws process. A skip or a failed ASSERT in SetUp keeps the
// test body from running, so the bodies may use server_ without a null check.
class NodeInterop : public ::testing::TestWithParam<Scheme> {
 protected:
  void SetUp() override {
    if (auto missing = wstest::nodeWsMissing()) GTEST_SKIP() << "node-ws interop skipped: " << *missing;
    std::string cert;
    std::string key;
    if (GetParam() == Scheme::Tls) {
      auto pki = wstest::makeTestPki(dir_.path());
      ASSERT_TRUE(pki.has_value()) << pki.error().text();
      cert = pki->certFile;
      key = pki->keyFile;
      // Held as a member because the tests dial after SetUp has returned; a local would be gone by
      // then and the client would not see this authority.
      trust_ = std::make_unique<testsupport::ScopedEnv>("SSL_CERT_FILE", pki->caFile);
    }
    auto server = wstest::NodeWsServer::start(cert, key);
    ASSERT_TRUE(server.has_value()) << server.error().text();
    server_ = std::move(*server);
  }

  // Returns null after a recorded failure, since ASSERT macros need a void function; callers must
  // assert on the result. The read deadline is set once, 10 s after the dial, and covers all reads
  // of the connection together.
  std::unique_ptr<ws::Conn> dial() {
    ws::Dialer dialer;
    dialer.HandshakeTimeout = 10s;
    auto conn = dialer.Dial(server_->url("/stream?device=viewer-1&e2e=1&role=view"));
    EXPECT_TRUE(conn.has_value()) << conn.error().text();
    if (!conn) return nullptr;
    (*conn)->SetReadDeadline(base::net::deadlineAfter(10s));
    return std::move(*conn);
  }

  // Members are destroyed in reverse order, so the server goes first and the directory with its
  // certificate files last.
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedEnv> trust_;
  std::unique_ptr<wstest::NodeWsServer> server_;
};

TEST_P(NodeInterop, MessagesOfEverySizeEcho) {
  auto conn = dial();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->WriteMessage(ws::kText, "hello node").has_value());
  auto text = conn->ReadMessage();
  ASSERT_TRUE(text.has_value()) << text.error().text();
  EXPECT_EQ(text->opcode, ws::kText);
  EXPECT_EQ(text->text(), "hello node");
  // Every length form and the chunk boundary of our masking.
  for (size_t size : {size_t{0}, size_t{125}, size_t{126}, size_t{40'000}, size_t{65'536}, size_t{1} << 20}) {
    // 0 and 125 fit the 7-bit length field, 126 and 40'000 take the 16-bit form, and 65'536 and 1
    // MiB the 64-bit form.
    SCOPED_TRACE(size);
    const std::string payload = pattern(size);
    ASSERT_TRUE(conn->WriteMessage(ws::kBinary, payload).has_value());
    auto echoed = conn->ReadMessage();
    ASSERT_TRUE(echoed.has_value()) << echoed.error().text();
    EXPECT_EQ(echoed->opcode, ws::kBinary);
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print up to a megabyte of
    // binary data.
    EXPECT_TRUE(echoed->text() == payload);
  }
  EXPECT_TRUE(conn->Close().has_value());
  // Waiting for the close line first lets the scan for "error" below cover the output up to the
  // close.
  EXPECT_TRUE(server_->waitForOutput("closed 1000")) << server_->output();
  EXPECT_EQ(server_->output().find("error"), std::string::npos) << server_->output();
}

TEST_P(NodeInterop, FragmentsWithAPingBetweenAreAssembled) {
  auto conn = dial();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->WriteMessage(ws::kText, "cmd:fragments:5:3000").has_value());
  auto message = conn->ReadMessage();
  ASSERT_TRUE(message.has_value()) << message.error().text();
  EXPECT_EQ(message->opcode, ws::kBinary);
  // One read must return all 5 * 3000 bytes, and the pattern runs on over fragment edges: byte
  // 3000 is 3000 % 251 = 239, not a new 0.
  EXPECT_TRUE(message->text() == pattern(15'000));

  // node-ws's own ping, answered by our default handler with the same payload.
  ASSERT_TRUE(conn->WriteMessage(ws::kText, "cmd:ping:are you there").has_value());
  // Control frames are not returned as messages, so this single read passes over the ping and
  // yields the server's text report of our pong.
  auto confirmed = conn->ReadMessage();
  ASSERT_TRUE(confirmed.has_value()) << confirmed.error().text();
  EXPECT_EQ(confirmed->text(), "pong:are you there");
}

TEST_P(NodeInterop, ServerCloseCodesAreReportedAndEchoedWith1000) {
  auto conn = dial();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->WriteMessage(ws::kText, "cmd:close:4001:host restarting").has_value());
  auto closed = conn->ReadMessage();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().text(), "ws: closed 4001 host restarting");
  // The close code and reason stay available from PeerClose after the read has failed. The code we
  // send back is 1000, not the 4001 received, which the server's output confirms below.
  ASSERT_TRUE(conn->PeerClose().has_value());
  EXPECT_EQ(conn->PeerClose()->Code, 4001);
  EXPECT_TRUE(conn->Close().has_value());  // node-ws reports the echoed code once the link ends
  EXPECT_TRUE(server_->waitForOutput("closed 1000")) << server_->output();
}

TEST_P(NodeInterop, MessagesOverTheReadLimit) {
  // Fragments that grow past the limit: close 1009 goes out first, then the error.
  auto fragmented = dial();
  ASSERT_TRUE(fragmented);
  fragmented->SetReadLimit(10'000);
  ASSERT_TRUE(fragmented->WriteMessage(ws::kText, "cmd:fragments:4:3000").has_value());
  auto tooBig = fragmented->ReadMessage();
  ASSERT_FALSE(tooBig.has_value());
  // The limit counts the fragments together: 3000, 6000 and 9000 bytes pass, and the fourth brings
  // the sum to 12'000.
  EXPECT_EQ(tooBig.error().text(), "ws: message of 12000 bytes exceeds the 10000-byte read limit");
  (void)fragmented->Close();  // node-ws reports the close code it got first once the link ends
  EXPECT_TRUE(server_->waitForOutput("closed 1009")) << server_->output();

  // One frame over the limit: refused before its payload, and no close frame of its own.
  auto single = dial();
  ASSERT_TRUE(single);
  single->SetReadLimit(10'000);
  ASSERT_TRUE(single->WriteMessage(ws::kText, "cmd:big:20000").has_value());
  auto refused = single->ReadMessage();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "ws: message of 20000 bytes exceeds the 10000-byte read limit");
  EXPECT_TRUE(single->Close().has_value());
  // Both connections share one server and its output. The first one logged 1009, so only the
  // second can supply "closed 1000".
  EXPECT_TRUE(server_->waitForOutput("closed 1000")) << server_->output();
}

// Runs every test once per scheme, with the scheme as the last part of the name, as in
// WsAndWss/NodeInterop.MessagesOfEverySizeEcho/wss.
INSTANTIATE_TEST_SUITE_P(WsAndWss, NodeInterop, ::testing::Values(Scheme::Plain, Scheme::Tls),
                         [](const auto& info) { return info.param == Scheme::Plain ? "ws" : "wss"; });

}  // namespace
