/*
 * Runs a WebSocket client's read side against a scripted server on a loopback connection. A test
 * joins raw frames into one byte string, the session plays them to the client, and ReadMessage
 * then returns a message or the error that ended the read. What the client sent back is collected
 * as short texts such as "pong first" and compared in order, ending with the client's own close
 * frame. Frames are built by hand because many of them break the protocol in ways an ordinary
 * sender would not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/net/errors.h"
#include "loopback_session.h"
#include "ws/conn.h"
#include "ws/errors.h"
#include "wstest/raw_frames.h"

namespace {

using wstest::RawFrame;
using wstest::closePayload;
using wstest::encodeRawFrame;
using wstest::serverFrame;
using wstest_support::LoopbackSession;
using Frames = std::vector<std::string>;

// Takes the opcode as a plain number, so that reserved ones such as 0xB can be built too.
RawFrame frame(int opcode, std::string payload, bool fin = true) {
  RawFrame raw;
  raw.opcode = opcode;
  raw.payload = std::move(payload);
  raw.fin = fin;
  return raw;
}

// One script of server bytes with the error and the client frames it must cause. A read limit of 0
// means no limit.
struct ViolationCase {
  const char* name;
  std::string script;
  int64_t readLimit;
  std::string error;
  Frames peerSaw;  // what the client sent afterwards, its own Close included
};

// The three reserved bits are given as one number: 4 is the first, 2 the second and 1 the third.
std::string withRsv(int rsv, int opcode) {
  RawFrame raw = frame(opcode, "x");
  raw.rsv = static_cast<uint8_t>(rsv);
  return encodeRawFrame(raw);
}

// Servers must send their frames unmasked, so the presence of a key is the violation, whatever its
// bytes are.
std::string masked(int opcode) {
  RawFrame raw = frame(opcode, "hidden");
  raw.maskKey = std::array<uint8_t, 4>{1, 2, 3, 4};
  return encodeRawFrame(raw);
}

// Builds a header that promises a length while no payload follows. The form picks how the length
// is written, as 7 for the short field or 64 for the eight-byte one, so a value can be sent in a
// wider form than it needs.
std::string announcing(int opcode, uint64_t length, int form) {
  RawFrame raw = frame(opcode, "");
  raw.announcedLength = length;
  raw.lengthForm = form;
  return encodeRawFrame(raw);
}

TEST(WsRead, EveryFrameViolationGivesItsText) {
  // Where a frame breaks two rules, the expected text fixes which is checked first: reserved bits,
  // then the opcode, then the mask. The long close frame is two bytes of code and 124 of text, 126
  // together and one over the limit. The fragments pass the read limit on the second frame, 600 +
  // 600 = 1200, and the client then sends 1009, the code for a message too big, before its own
  // close.
  const ViolationCase cases[] = {
      {"reserved bit 1", withRsv(4, ws::kText), 0, "ws: reserved bits set (no extension was negotiated)", {"close 1000"}},
      {"reserved bit 3", withRsv(1, ws::kBinary), 0, "ws: reserved bits set (no extension was negotiated)", {"close 1000"}},
      {"reserved bits before the opcode", withRsv(2, 0xB), 0, "ws: reserved bits set (no extension was negotiated)",
       {"close 1000"}},
      {"reserved opcode 0xB", encodeRawFrame(frame(0xB, "x")), 0, "ws: reserved opcode: 0xB", {"close 1000"}},
      {"reserved opcode 0x3", encodeRawFrame(frame(0x3, "x")), 0, "ws: reserved opcode: 0x3", {"close 1000"}},
      {"the opcode before the mask", masked(0xF), 0, "ws: reserved opcode: 0xF", {"close 1000"}},
      {"masked server frame", masked(ws::kText), 0, "ws: masked frame from a server", {"close 1000"}},
      {"64-bit length with the top bit", announcing(ws::kBinary, uint64_t{1} << 63, 64), 0,
       "ws: 64-bit length with the top bit set", {"close 1000"}},
      {"fragmented ping", encodeRawFrame(frame(ws::kPing, "p", false)), 0, "ws: fragmented control frame", {"close 1000"}},
      {"126-byte ping", encodeRawFrame(frame(ws::kPing, std::string(126, 'p'))), 0, "ws: control frame over 125 bytes",
       {"close 1000"}},
      {"126-byte close", encodeRawFrame(frame(ws::kClose, closePayload(1000, std::string(124, 'c')))), 0,
       "ws: control frame over 125 bytes", {"close 1000"}},
      {"new message while fragmented",
       encodeRawFrame(frame(ws::kText, "a", false)) + encodeRawFrame(frame(ws::kBinary, "b")), 0,
       "ws: new data frame while a message is still fragmented", {"close 1000"}},
      {"continuation of nothing", encodeRawFrame(frame(ws::kContinuation, "x")), 0,
       "ws: continuation frame with nothing to continue", {"close 1000"}},
      // Announces a terabyte and sends none of it: the read fails at once, allocates nothing
      // and sends no close frame of its own.
      {"single frame over the limit", announcing(ws::kBinary, uint64_t{1} << 40, 64), 1000,
       "ws: message of 1099511627776 bytes exceeds the 1000-byte read limit", {"close 1000"}},
      {"fragments over the limit",
       encodeRawFrame(frame(ws::kBinary, std::string(600, 'a'), false)) +
           encodeRawFrame(frame(ws::kContinuation, std::string(600, 'b'), false)),
       1000, "ws: message of 1200 bytes exceeds the 1000-byte read limit", {"close 1009", "close 1000"}},
  };
  for (const ViolationCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackSession session(c.script);
    ASSERT_TRUE(session.ready());
    // The limit must be in place before the first read, as the offending frame may already be
    // waiting.
    session.conn().SetReadLimit(c.readLimit);
    auto message = session.conn().ReadMessage();
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().text(), c.error);
    EXPECT_EQ(session.peerFrames(), c.peerSaw);
  }
}

TEST(WsRead, LimitErrorsAreRecognisable) {
  LoopbackSession session(announcing(ws::kText, 70'000, 64));
  ASSERT_TRUE(session.ready());
  session.conn().SetReadLimit(65'536);
  auto message = session.conn().ReadMessage();
  ASSERT_FALSE(message.has_value());
  // The text carries the sizes of the case at hand, so callers should test for the error's
  // identity and not compare its wording.
  EXPECT_TRUE(message.error().is(ws::kErrReadLimit));
  EXPECT_EQ(message.error().text(), "ws: message of 70000 bytes exceeds the 65536-byte read limit");
}

TEST(WsRead, PingsAreAnsweredAlsoBetweenFragments) {
  // Control frames may stand between the fragments of a message without ending it: hel, lo and the
  // exclamation mark still join. The last message has 300 bytes, too many for the short length
  // field, and shows that reading goes on normally afterwards.
  LoopbackSession session(serverFrame(ws::kPing, "first") + serverFrame(ws::kText, "hel", false) +
                          serverFrame(ws::kPing, "between") + serverFrame(ws::kPong, "ignored") +
                          serverFrame(ws::kContinuation, "lo", false) + serverFrame(ws::kContinuation, "!") +
                          serverFrame(ws::kBinary, std::string(300, 'z')));
  ASSERT_TRUE(session.ready());
  auto first = session.conn().ReadMessage();
  ASSERT_TRUE(first.has_value()) << first.error().text();
  // The opcode comes from the first fragment; the later ones carry the continuation opcode.
  EXPECT_EQ(first->opcode, ws::kText);
  EXPECT_EQ(first->text(), "hello!");
  auto second = session.conn().ReadMessage();
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(second->opcode, ws::kBinary);
  EXPECT_EQ(second->text(), std::string(300, 'z'));
  // Pongs go out in the order of the pings and repeat their payloads, while the server's unasked
  // pong gets no reply.
  EXPECT_EQ(session.peerFrames(), (Frames{"pong first", "pong between", "close 1000"}));
}

TEST(WsRead, HandlersSeeControlPayloadsAndTheirErrorsEndTheRead) {
  LoopbackSession session(serverFrame(ws::kPong, "pong-1") + serverFrame(ws::kPing, "ping-1") +
                          serverFrame(ws::kText, "after"));
  ASSERT_TRUE(session.ready());
  std::vector<std::string> pongs;
  session.conn().SetPongHandler([&](std::span<const uint8_t> payload) {
    // The bytes are copied into a string, so the check after the read does not depend on the span.
    pongs.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
    return base::ok();
  });
  session.conn().SetPingHandler({});  // an empty handler keeps the default
  const base::Error stop("stop here");
  // One call handles the pong and the ping on its way to the text message; handlers run inside the
  // read.
  auto message = session.conn().ReadMessage();
  ASSERT_TRUE(message.has_value()) << message.error().text();
  EXPECT_EQ(pongs, std::vector<std::string>{"pong-1"});

  LoopbackSession failing(serverFrame(ws::kPing, "p") + serverFrame(ws::kText, "never"));
  ASSERT_TRUE(failing.ready());
  failing.conn().SetPingHandler([&](std::span<const uint8_t>) { return base::Status(base::fail(stop)); });
  auto failed = failing.conn().ReadMessage();
  ASSERT_FALSE(failed.has_value());
  // The handler's own error comes back from the read, so a caller can recognise it.
  EXPECT_TRUE(failed.error().is(stop));
  EXPECT_EQ(session.peerFrames(), (Frames{"pong ping-1", "close 1000"}));
  // No pong was sent: a custom ping handler replaces the default answer, so one that still wants
  // pongs must send them itself.
  EXPECT_EQ(failing.peerFrames(), (Frames{"close 1000"}));
}

TEST(WsRead, PeerCloseIsReportedEchoedWith1000AndCloseStillSendsItsOwnOnce) {
  const struct {
    const char* name;
    std::string payload;
    ws::CloseError expected;
    const char* text;
  } cases[] = {
      {"one-byte payload", std::string(1, '\x03'), {1005, ""}, "ws: closed 1005 "},
      {"empty payload", "", {1005, ""}, "ws: closed 1005 "},
      {"code only", closePayload(1001), {1001, ""}, "ws: closed 1001 "},
      {"code and text", closePayload(4001, "host restarting"), {4001, "host restarting"}, "ws: closed 4001 host restarting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackSession session(serverFrame(ws::kClose, c.payload));
    ASSERT_TRUE(session.ready());
    auto message = session.conn().ReadMessage();
    ASSERT_FALSE(message.has_value());
    EXPECT_EQ(message.error().text(), c.text);
    // The same identity covers the different codes; the code and the reason are read from
    // PeerClose.
    EXPECT_TRUE(message.error().is(ws::kErrPeerClosed));
    ASSERT_TRUE(session.conn().PeerClose().has_value());
    EXPECT_EQ(*session.conn().PeerClose(), c.expected);
    // The echo, then Close's own frame, once, however often Close is called.
    EXPECT_TRUE(session.conn().Close().has_value());
    // The second call fails and sends nothing, which the two frames counted next confirm. Both
    // carry 1000, even where the server closed with 4001.
    EXPECT_FALSE(session.conn().Close().has_value());
    EXPECT_EQ(session.peerFrames(), (Frames{"close 1000", "close 1000"}));
  }
}

TEST(WsRead, MessagesAtTheLimitAndWithoutOnePass) {
  const std::string big(70'000, 'q');
  LoopbackSession session(serverFrame(ws::kBinary, std::string(500, 'a'), false) +
                          serverFrame(ws::kContinuation, std::string(500, 'b')) + serverFrame(ws::kText, "x") +
                          serverFrame(ws::kBinary, big));
  ASSERT_TRUE(session.ready());
  // The limit applies to a whole message and is inclusive: two fragments of 500 bytes make exactly
  // 1000 and pass. The count starts afresh with the next message, or the single "x" would be byte
  // 1001.
  session.conn().SetReadLimit(1000);
  auto exact = session.conn().ReadMessage();
  ASSERT_TRUE(exact.has_value()) << exact.error().text();
  EXPECT_EQ(exact->payload.size(), 1000u);
  auto small = session.conn().ReadMessage();
  ASSERT_TRUE(small.has_value()) << small.error().text();
  EXPECT_EQ(small->text(), "x");
  // Zero lifts the limit between two reads on the same connection, and 70000 bytes then come
  // through.
  session.conn().SetReadLimit(0);
  auto unlimited = session.conn().ReadMessage();
  ASSERT_TRUE(unlimited.has_value()) << unlimited.error().text();
  EXPECT_EQ(unlimited->text(), big);
}

TEST(WsRead, ReadDeadlineEndsAWaitInsideAFrame) {
  // The header promises 10 bytes and 3 arrive, so the read is already inside the payload when it
  // starts to wait.
  LoopbackSession session(announcing(ws::kBinary, 10, 7) + "abc");
  ASSERT_TRUE(session.ready());
  // The peer stops writing after "abc"; the read waits for the rest until the peer's end.
  session.conn().SetReadDeadline(base::net::deadlineAfter(std::chrono::milliseconds(200)));
  auto message = session.conn().ReadMessage();
  ASSERT_FALSE(message.has_value());
  EXPECT_TRUE(message.error().is(base::net::kErrTimeout)) << message.error().text();
}

}  // namespace
