/*
 * Checks what the websocket transport does on reading, writing, flushing and closing. All tests
 * but the last run over an in-memory connection that gets its whole input up front as encoded
 * server frames and records writes and their deadlines, so exact bytes can be compared. A read
 * passes over text frames until a binary message, a host-offline notice or an error ends it. The
 * last test runs the exchange against a real loopback server, where read timeouts and poller
 * wake-ups come into play.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/net/errors.h"
#include "vtransport/ws_transport.h"
#include "ws/dialer.h"
#include "wstest/memory_conn.h"
#include "wstest/raw_frames.h"
#include "wstest/server.h"

using namespace std::chrono_literals;

namespace {

using wstest::MemoryConn;
using wstest::serverFrame;

// The raw pointer is borrowed: the transport's connection owns the MemoryConn, so memory may be
// used only while transport keeps that connection alive.
struct MemoryTransport {
  MemoryConn* memory;
  std::unique_ptr<vtransport::WS> transport;
};

MemoryTransport overMemory(std::string input) {
  auto owned = std::make_unique<MemoryConn>(std::move(input));
  // Taken before the move below, which leaves owned null.
  MemoryConn* memory = owned.get();
  auto conn = std::make_shared<ws::Conn>(std::move(owned), ws::Role::Client);
  return {memory, std::make_unique<vtransport::WS>(std::move(conn))};
}

// Each case queues a text frame and then a binary one, so a skipped notice shows as the binary
// message coming back. The member name matches in any letter case, the value only exactly, and
// text that is no JSON object is skipped too.
TEST(WsTransport, RelayNoticesEndOrAreSkipped) {
  const struct {
    const char* name;
    std::string text;
    bool offline;
  } cases[] = {
      {"host-offline", R"({"type":"host-offline"})", true},
      {"member name in capitals", R"({"TYPE":"host-offline"})", true},
      {"member name mixed", R"({"Type":"host-offline","target":"123456789"})", true},
      {"value in capitals", R"({"type":"HOST-OFFLINE"})", false},
      {"another notice", R"({"type":"peer-moved"})", false},
      {"not json", "host-offline", false},
      {"a json string", R"("host-offline")", false},
      {"an array", R"([{"type":"host-offline"}])", false},
      {"type not a text", R"({"type":7})", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = overMemory(serverFrame(ws::kText, c.text) + serverFrame(ws::kBinary, "\x02sealed"));
    auto message = link.transport->ReadMsg();
    if (c.offline) {
      ASSERT_FALSE(message.has_value());
      EXPECT_TRUE(message.error().is(vtransport::kHostOffline));
      EXPECT_EQ(message.error().text(), "host went offline");
      // The notice ends the read, so the binary frame queued behind it is not looked at.
      continue;
    }
    ASSERT_TRUE(message.has_value()) << message.error().text();
    EXPECT_EQ(std::string(message->begin(), message->end()), "\x02sealed");
  }
}

TEST(WsTransport, ReadErrorsPassThrough) {
  // The skipped notice comes first, to show that an error met while looking for the next message
  // still reaches the caller with its close code and reason.
  auto link = overMemory(serverFrame(ws::kText, "notice") + serverFrame(ws::kClose, wstest::closePayload(1001, "bye")));
  auto message = link.transport->ReadMsg();
  ASSERT_FALSE(message.has_value());
  EXPECT_EQ(message.error().text(), "ws: closed 1001 bye");
}

TEST(WsTransport, EachWriteSetsAThirtySecondDeadlineAndSendsOneBinaryMessage) {
  auto link = overMemory("");
  const std::string payload = "\x01{\"kind\":\"ping\"}";
  for (int i = 0; i < 2; ++i) {
    // The two clock readings enclose the one made inside WriteMsg, so the deadline must lie
    // between before + 30s and after + 30s, with no guessed tolerance.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.transport
                    ->WriteMsg(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()))
                    .has_value());
    const auto after = std::chrono::steady_clock::now();
    const auto deadlines = link.memory->writeDeadlines();
    ASSERT_EQ(deadlines.size(), static_cast<size_t>(i + 1));
    ASSERT_TRUE(deadlines.back().has_value());
    EXPECT_GE(*deadlines.back(), before + 30s);
    EXPECT_LE(*deadlines.back(), after + 30s);
  }
  const auto writes = link.memory->writes();
  ASSERT_EQ(writes.size(), 2u);  // header and masked payload in one write, twice
  EXPECT_EQ(static_cast<uint8_t>(writes[0][0]), 0x82);  // FIN, binary
  // Two header bytes and a four-byte mask key precede the payload. The 16 bytes here make a frame
  // of 22; a payload above 125 bytes would need a longer header.
  EXPECT_EQ(writes[1].size(), 6 + payload.size());
}

TEST(WsTransport, AnInPlaceWriteSendsTheSameMessageMaskedWhereItLies) {
  auto link = overMemory("");
  const std::string text = "\x02sealed bytes of a control message";
  std::vector<uint8_t> message(text.begin(), text.end());
  ASSERT_TRUE(link.transport->WriteMsgInPlace(message).has_value());
  ASSERT_EQ(link.memory->writeDeadlines().size(), 1u);  // the thirty seconds, as WriteMsg
  const auto writes = link.memory->writes();
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(writes[0].size(), 6 + text.size());
  EXPECT_EQ(static_cast<uint8_t>(writes[0][0]), 0x82);
  // The caller's buffer now holds the masked payload that went out, and unmasks to the message.
  EXPECT_EQ(std::string(message.begin(), message.end()), writes[0].substr(6));
  // The key follows the two header bytes. Masking is an XOR with key[i % 4], so byte 5 uses
  // key[1], and applying it again restores the text.
  const std::string key = writes[0].substr(2, 4);
  for (size_t i = 0; i < text.size(); ++i)
    ASSERT_EQ(static_cast<char>(message[i] ^ static_cast<uint8_t>(key[i % 4])), text[i]) << "at byte " << i;
}

TEST(WsTransport, FlushReturnsAtOnceAndCloseSendsTheCloseFrame) {
  auto link = overMemory("");
  vtransport::Transport& transport = *link.transport;
  const auto started = std::chrono::steady_clock::now();
  // An hour is far beyond the five-second bound below, so a flush that really waited would be
  // noticed. The second call takes the route through the base interface.
  link.transport->Flush(1h);
  vtransport::flushIfPossible(transport, 1h);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(link.memory->writes().empty());

  EXPECT_TRUE(transport.Close().has_value());
  EXPECT_TRUE(link.memory->closed());
  const std::string written = link.memory->written();
  ASSERT_GE(written.size(), 2u);
  // 0x88 is the FIN bit 0x80 with opcode 8, close.
  EXPECT_EQ(static_cast<uint8_t>(written[0]), 0x88);
}

TEST(WsTransport, OverLoopbackWithReadDeadline) {
  // Declared before the server, so it is destroyed after it; the handler holds it by reference.
  std::promise<std::string> received;
  auto server = wstest::Server::start([&](wstest::Peer& peer) {
    auto request = peer.readRequest();
    if (!request || !peer.acceptUpgrade(*request)) return;
    auto frame = peer.readFrame();
    // A missing frame still fulfils the promise, so the test fails on the comparison instead of
    // waiting forever in get().
    received.set_value(frame ? frame->payload : "");
    (void)peer.writeRaw(serverFrame(ws::kText, R"({"type":"relay-note"})") + serverFrame(ws::kBinary, "answer"));
    (void)peer.writeRaw(serverFrame(ws::kText, "not json") + serverFrame(ws::kBinary, "again"));
    // Keeps the connection open, so that the last read below runs into its deadline and not into a
    // close.
    peer.waitForEnd();
  });
  ASSERT_TRUE(server.has_value());
  auto conn = ws::Dialer{}.Dial((*server)->url("/stream"));
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  vtransport::WS link(std::shared_ptr<ws::Conn>(std::move(*conn)));

  ASSERT_TRUE(link.SetReadDeadline(base::net::deadlineAfter(10s)).has_value());
  // The length is given because a string built from the bare literal would stop at the leading
  // zero byte and be empty.
  const std::string hello("\x00hello", 6);
  ASSERT_TRUE(link.WriteMsg(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(hello.data()), 6)).has_value());
  EXPECT_EQ(received.get_future().get(), std::string("\x00hello", 6));
  auto answer = link.ReadMsg();
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(std::string(answer->begin(), answer->end()), "answer");

  // Lent reads see the connection's buffer and the same skipping of notices.
  auto lent = link.ReadMsgInPlace();
  ASSERT_TRUE(lent.has_value()) << lent.error().text();
  EXPECT_EQ(std::string(lent->begin(), lent->end()), "again");

  // Every write sets its thirty-second deadline; with no write waiting for room, none of
  // those changes wakes the socket's poller (no eventfd write per message).
  auto* tcp = dynamic_cast<ws::TcpStream*>(&link.conn().UnderlyingConn());
  ASSERT_NE(tcp, nullptr);
  const auto direction = base::net::SocketCore::Direction::Write;
  const uint64_t wakes = tcp->tcp().core().wakesSent(direction);
  for (int i = 0; i < 20; ++i) {
    // Filled anew in each round, since the in-place write leaves its buffer masked.
    std::vector<uint8_t> message(100, static_cast<uint8_t>(i));
    ASSERT_TRUE(link.WriteMsgInPlace(message).has_value());
  }
  EXPECT_EQ(tcp->tcp().core().wakesSent(direction), wakes);

  // Replaces the ten-second deadline. Both answers have been read by now, so nothing arrives
  // before the 50 ms are over.
  ASSERT_TRUE(link.SetReadDeadline(base::net::deadlineAfter(50ms)).has_value());
  auto timedOut = link.ReadMsg();
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_TRUE(timedOut.error().is(base::net::kErrTimeout)) << timedOut.error().text();
  EXPECT_TRUE(link.Close().has_value());
}

}  // namespace
