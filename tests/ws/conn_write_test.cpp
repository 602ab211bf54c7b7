/*
 * Pins the bytes that ws::Conn puts on the wire, how it groups them into writes, and how it
 * behaves when a write fails, stalls or meets a close. Most tests give the connection an in-memory
 * transport that records writes and write deadlines, with a fixed random source, so whole frames
 * can be compared with literals. The masking functions are compared directly with a bytewise
 * reference. The tests at the end run over loopback, because they need several threads and socket
 * buffers that can fill up.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/net/errors.h"
#include "base/net/tcp.h"
#include "ws/conn.h"
#include "ws/dialer.h"
#include "ws/frame.h"
#include "loopback_session.h"
#include "ws_test_support.h"
#include "wstest/memory_conn.h"
#include "wstest/raw_frames.h"
#include "wstest/server.h"

using namespace std::chrono_literals;

namespace {

using wstest::MemoryConn;

// The transport belongs to conn; memory only borrows it, so it may be read as long as conn lives.
// It stays usable after Close, which the tests rely on to look at the last bytes written.
struct MemoryClient {
  MemoryConn* memory;
  std::unique_ptr<ws::Conn> conn;
};

// Builds a connection of either role, not just a client, whose reads take their bytes from input.
// The fixed random source makes the masking keys predictable: the first client frame carries the
// key 11 22 33 44.
MemoryClient memoryConn(ws::Role role, std::string input = {}) {
  auto owned = std::make_unique<MemoryConn>(std::move(input));
  MemoryConn* memory = owned.get();
  ws::ConnOptions options;
  options.random = wstest_support::fixedRandom();
  return {memory, std::make_unique<ws::Conn>(std::move(owned), role, std::move(options))};
}

std::vector<size_t> sizesOf(const std::vector<std::string>& writes) {
  std::vector<size_t> sizes;
  for (const std::string& write : writes) sizes.push_back(write.size());
  return sizes;
}

// The period of 251 shares no factor with the 4-byte key or with power-of-two block sizes, so a
// block that is shifted, repeated or lost shows up. Byte 4096, for example, is 80 and not 0 again.
std::string patternText(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

TEST(WsWrite, FortyThousandBytesGoOutMaskedInOneWrite) {
  auto client = memoryConn(ws::Role::Client);
  const std::string payload = patternText(40'000);
  ASSERT_TRUE(client.conn->WriteMessage(ws::kBinary, payload).has_value());

  const auto writes = client.memory->writes();
  ASSERT_EQ(sizesOf(writes), (std::vector<size_t>{8 + 40'000}));
  // FIN + binary, mask flag + 126, the length 40000 (0x9C40), the key.
  EXPECT_EQ(writes[0].substr(0, 8), std::string("\x82\xFE\x9C\x40\x11\x22\x33\x44", 8));
  const std::string masked = writes[0].substr(8);
  const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
  for (size_t i = 0; i < masked.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(masked[i] ^ key[i % 4]), static_cast<uint8_t>(payload[i])) << "at byte " << i;
  }
}

// The sizes cover the empty payload and the three length forms: 5 fits the 7-bit field, 126 is the
// first to need 16 bits and 70,001 needs 64. None of the non-empty sizes is a multiple of 4, so
// the masking ends partway through the key.
TEST(WsWrite, InPlaceWriteMasksTheCallersBytesIntoTheSameFrame) {
  for (const ws::Role role : {ws::Role::Client, ws::Role::Server}) {
    SCOPED_TRACE(role == ws::Role::Client ? "client" : "server");
    for (const size_t size : {size_t{0}, size_t{5}, size_t{126}, size_t{70'001}}) {
      SCOPED_TRACE(size);
      const std::string text = patternText(size);
      auto copied = memoryConn(role);
      ASSERT_TRUE(copied.conn->WriteMessage(ws::kBinary, text).has_value());
      auto inPlace = memoryConn(role);
      std::vector<uint8_t> payload(text.begin(), text.end());
      ASSERT_TRUE(inPlace.conn->WriteMessageInPlace(ws::kBinary, payload).has_value());

      EXPECT_EQ(inPlace.memory->writes(), copied.memory->writes());  // the same single write
      // A client leaves its masked bytes behind; a server leaves the payload as it was.
      const std::string wire = copied.memory->written();
      EXPECT_EQ(std::string(payload.begin(), payload.end()), wire.substr(wire.size() - size));
    }
  }
}

// Sends the same messages one by one and as a batch. The byte stream must be identical, including
// the order of the masking keys; only the number of writes may differ. The last case carries
// 400,000 payload bytes in 100 messages and still takes two writes.
TEST(WsWrite, ABatchIsTheSameFramesAsOneAtATimeInFewerWrites) {
  const struct {
    const char* name;
    std::vector<size_t> sizes;
    size_t writes;  // gathered writes the batch takes
  } cases[] = {
      {"forty small messages", std::vector<size_t>(40, 30), 1},
      {"small and large mixed", {0, 5, 4096, 4097, 70'001, 3}, 1},
      {"large ones only", {65'536, 65'536, 65'536, 65'536, 65'536}, 2},  // three in place per write
      {"one message", {131'073}, 1},
      {"past the staged bytes", std::vector<size_t>(100, 4000), 2},
  };
  for (const ws::Role role : {ws::Role::Client, ws::Role::Server}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(role == ws::Role::Client ? "client, " : "server, ") + c.name);
      auto single = memoryConn(role);
      auto batched = memoryConn(role);
      std::vector<std::vector<uint8_t>> payloads;
      for (size_t i = 0; i < c.sizes.size(); ++i) {
        // Message i starts i bytes into the pattern but keeps its listed length. Messages of equal
        // size therefore differ, the first starting with 0 and the second with 1, and a batch that
        // swapped two of them would not match.
        const std::string text = patternText(c.sizes[i] + i) .substr(i);
        ASSERT_TRUE(single.conn->WriteMessage(ws::kBinary, text).has_value());
        payloads.emplace_back(text.begin(), text.end());
      }
      std::vector<std::span<uint8_t>> spans(payloads.begin(), payloads.end());
      ASSERT_TRUE(batched.conn->WriteMessagesInPlace(ws::kBinary, spans).has_value());
      EXPECT_EQ(batched.memory->written(), single.memory->written()) << "the same frames, keys and bytes";
      EXPECT_EQ(batched.memory->writes().size(), c.writes);
    }
  }
}

// A random source whose every byte is new: byte i of all that it ever gave is i * 7 + 1
// (mod 2^32, spread over four bytes), and each call is counted.
struct CountingRandom {
  // Both counters are shared with the functions that source() hands out, so the test can still
  // read calls after the function has been moved into a connection's options.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  std::shared_ptr<uint32_t> next = std::make_shared<uint32_t>(0);

  base::RandomSource source() const {
    return [calls = calls, next = next](size_t count) -> base::Result<std::string> {
      ++*calls;
      std::string bytes;
      for (size_t i = 0; i < count; i += 4) {
        // The values run 1, 8, 15 and so on, lowest byte first. As 7 is odd, none repeats before
        // the 32-bit counter wraps around.
        const uint32_t value = (*next)++ * 7 + 1;
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>(value >> (8 * b));
      }
      bytes.resize(count);
      return bytes;
    };
  }
};

// The masking keys of the frames a MemoryConn saw, one per write (each write one frame).
std::vector<std::string> maskKeysOf(const std::vector<std::string>& writes) {
  std::vector<std::string> keys;
  for (const std::string& write : writes) {
    const uint8_t length = static_cast<uint8_t>(write.at(1)) & 0x7F;
    // The key follows the length: after the 2 basic bytes, after 2 more for a 16-bit length or
    // after 8 more for a 64-bit one. This holds only for masked frames.
    const size_t at = length == 126 ? 4 : length == 127 ? 10 : 2;
    keys.push_back(write.substr(at, 4));
  }
  return keys;
}

// A draw fetches keys for many frames at once. With 64 keys per draw this makes 131 frames: two
// pools used up and three keys from a third, so both refills are crossed.
TEST(WsWrite, MaskingKeysAreFreshForEveryFrameAcrossDraws) {
  constexpr size_t kFrames = 2 * ws::kMaskKeysPerDraw + 3;  // three draws
  {
    SCOPED_TRACE("counting source");
    auto owned = std::make_unique<MemoryConn>();
    MemoryConn* memory = owned.get();
    CountingRandom random;
    ws::ConnOptions options;
    options.random = random.source();
    ws::Conn conn(std::move(owned), ws::Role::Client, std::move(options));
    for (size_t i = 0; i < kFrames; ++i) {
      // Both ways of writing draw from the same pool.
      std::vector<uint8_t> payload(3, 0x5A);
      ASSERT_TRUE(i % 2 == 0 ? conn.WriteMessage(ws::kBinary, payload).has_value()
                             : conn.WriteMessageInPlace(ws::kBinary, payload).has_value());
    }
    EXPECT_EQ(*random.calls, 3);
    const auto keys = maskKeysOf(memory->writes());
    ASSERT_EQ(keys.size(), kFrames);
    // Frame i carries the source's i-th four bytes: taken in order, none skipped or used twice.
    for (size_t i = 0; i < kFrames; ++i) {
      // Rebuilds the value that CountingRandom gave out at step i. Frame 64, the first after a
      // refill, gives 64 * 7 + 1 = 449, so its key is C1 01 00 00.
      const uint32_t value = static_cast<uint32_t>(i) * 7 + 1;
      std::string expected;
      for (int b = 0; b < 4; ++b) expected += static_cast<char>(value >> (8 * b));
      ASSERT_EQ(keys[i], expected) << "frame " << i;
    }
  }
  {
    SCOPED_TRACE("the system's source");
    auto owned = std::make_unique<MemoryConn>();
    MemoryConn* memory = owned.get();
    ws::Conn conn(std::move(owned), ws::Role::Client);
    for (size_t i = 0; i < kFrames; ++i) ASSERT_TRUE(conn.WriteMessage(ws::kBinary, "x").has_value());
    const auto keys = maskKeysOf(memory->writes());
    // 131 random 32-bit keys repeat one another with a chance of about 2 in a million.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), kFrames);
  }
}

// The sizes sit around the points where the header changes: 125 is the last 7-bit length, 126 the
// first 16-bit one and 65,536 the first 64-bit one. Client headers are four bytes longer, for the
// key, and set the top bit of the second byte, so 125 gives 0xFD. The literals pass their length
// explicitly because a zero byte would otherwise end them.
TEST(WsWrite, FrameShapesByRoleAndSize) {
  const struct {
    const char* name;
    ws::Role role;
    size_t size;
    std::vector<size_t> writes;  // every frame is one write, header and payload
    std::string header;          // the write's first bytes
  } cases[] = {
      {"client, small", ws::Role::Client, 2, {6 + 2}, std::string("\x82\x82\x11\x22\x33\x44", 6)},
      {"client, empty", ws::Role::Client, 0, {6}, std::string("\x82\x80\x11\x22\x33\x44", 6)},
      {"client, 125 bytes", ws::Role::Client, 125, {6 + 125}, std::string("\x82\xFD", 2)},
      {"client, 126 bytes", ws::Role::Client, 126, {8 + 126}, std::string("\x82\xFE\x00\x7E", 4)},
      {"client, 65536 bytes", ws::Role::Client, 65'536, {14 + 65'536},
       std::string("\x82\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
      {"client, 1 MiB", ws::Role::Client, 1 << 20, {14 + (1 << 20)}, std::string("\x82\xFF\x00\x00\x00\x00\x00\x10", 8)},
      {"server, small", ws::Role::Server, 100, {102}, std::string("\x82\x64", 2)},
      {"server, 4096 bytes", ws::Role::Server, 4096, {4100}, std::string("\x82\x7E\x10\x00", 4)},
      {"server, 4097 bytes", ws::Role::Server, 4097, {4 + 4097}, std::string("\x82\x7E\x10\x01", 4)},
      {"server, 1 MiB", ws::Role::Server, 1 << 20, {10 + (1 << 20)}, std::string("\x82\x7F\x00\x00\x00\x00\x00\x10", 8)},
      {"server, empty", ws::Role::Server, 0, {2}, std::string("\x82\x00", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = memoryConn(c.role);
    ASSERT_TRUE(conn.conn->WriteMessage(ws::kBinary, patternText(c.size)).has_value());
    const auto writes = conn.memory->writes();
    EXPECT_EQ(sizesOf(writes), c.writes);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].substr(0, c.header.size()), c.header);
  }
}

// The protocol limits control payloads to 125 bytes. A refusal has to come before anything is
// touched, so neither bytes nor a deadline may have reached the transport.
TEST(WsWrite, ControlFramesOverOneHundredTwentyFiveBytesAreRefusedUnwritten) {
  auto client = memoryConn(ws::Role::Client);
  const std::string big(126, 'p');
  auto refused = client.conn->WriteControl(
      ws::kPing, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(big.data()), big.size()), 1s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "ws: control frame over 125 bytes");
  EXPECT_TRUE(client.memory->writes().empty());
  EXPECT_TRUE(client.memory->writeDeadlines().empty());

  // 125 bytes pass, and the time limit is set before and lifted after the frame.
  auto written = client.conn->WriteControl(
      ws::kPing, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(big.data()), 125), 1s);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_EQ(sizesOf(client.memory->writes()), (std::vector<size_t>{6 + 125}));
  const auto deadlines = client.memory->writeDeadlines();
  ASSERT_EQ(deadlines.size(), 2u);
  EXPECT_TRUE(deadlines[0].has_value());
  EXPECT_FALSE(deadlines[1].has_value());
}

// Three deadlines reach the transport in order: the owner's, the temporary one of the control
// frame, and the owner's again. Leaving the temporary one in force would make later writes fail
// after 5 seconds.
TEST(WsWrite, ControlFrameRestoresTheOwnersWriteDeadline) {
  auto client = memoryConn(ws::Role::Client);
  const auto standing = base::net::deadlineAfter(30s);
  client.conn->SetWriteDeadline(standing);
  ASSERT_TRUE(client.conn->WriteControl(ws::kPong, {}, 5s).has_value());
  const auto deadlines = client.memory->writeDeadlines();
  ASSERT_EQ(deadlines.size(), 3u);
  EXPECT_EQ(deadlines[2], standing);
}

// A client frame cannot be masked without a key, so the write must fail before any byte goes out,
// and the source's own error must still be recognisable in the result.
TEST(WsWrite, FailingRandomSourceWritesNothing) {
  auto owned = std::make_unique<MemoryConn>();
  MemoryConn* memory = owned.get();
  const base::Error broken("random: the system random source failed");
  ws::ConnOptions options;
  options.random = [&](size_t) -> base::Result<std::string> { return base::fail(broken); };
  ws::Conn conn(std::move(owned), ws::Role::Client, std::move(options));
  auto written = conn.WriteMessage(ws::kText, "hello");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().is(broken));
  EXPECT_TRUE(memory->writes().empty());
}

TEST(WsWrite, CloseSendsOneFrameAndClosesTheConnection) {
  auto client = memoryConn(ws::Role::Client);
  EXPECT_TRUE(client.conn->Close().has_value());
  EXPECT_FALSE(client.conn->Close().has_value());  // the connection was closed already
  // 0x88 is FIN plus close, 0x82 the mask flag plus a length of 2. The payload is status 1000,
  // 0x03E8, masked: 03 ^ 11 = 12 and E8 ^ 22 = CA. As the whole record is compared, the second
  // Close may not add a frame.
  EXPECT_EQ(client.memory->written(), std::string("\x88\x82\x11\x22\x33\x44", 6) + std::string("\x12\xCA", 2));
  EXPECT_TRUE(client.memory->closed());
}

// The offsets run through every alignment within an 8-byte word, and the lengths step by 7 so that
// they leave different remainders after whole words. Each starting position in the key is tried
// with each of these.
TEST(WsWrite, MaskingMatchesTheBytewiseReference) {
  const std::array<uint8_t, 4> key = {0xA1, 0x5B, 0x07, 0xF0};
  alignas(8) uint8_t buffer[96];
  alignas(8) uint8_t reference[96];
  for (size_t offset = 0; offset < 8; ++offset) {
    // The masked range ends at byte 88 or before, so at least 8 of the 96 bytes stay behind it and
    // reveal a write past its end.
    for (size_t length = 0; length + offset <= 88; length += 7) {
      for (size_t position = 0; position < 4; ++position) {
        for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = reference[i] = static_cast<uint8_t>(i * 13 + 1);
        const size_t end = ws::maskBytes(buffer + offset, length, key, position);
        const size_t referenceEnd = ws::maskBytesSimple(reference + offset, length, key, position);
        ASSERT_EQ(end, referenceEnd);
        ASSERT_EQ(0, std::memcmp(buffer, reference, sizeof buffer))
            << "offset " << offset << " length " << length << " position " << position;
      }
    }
  }
}

// Source and target alignments vary independently, since a copy that works in words can meet a
// different one on each side. The longest length is 85, which from offset 7 ends at 92 and stays
// inside the 96 bytes.
TEST(WsWrite, MaskedCopyMatchesTheBytewiseReference) {
  const std::array<uint8_t, 4> key = {0x3C, 0xE5, 0x90, 0x0B};
  alignas(8) uint8_t source[96];
  alignas(8) uint8_t target[96];
  alignas(8) uint8_t reference[96];
  for (size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<uint8_t>(i * 29 + 3);
  for (size_t from = 0; from < 8; ++from) {
    for (size_t to = 0; to < 8; ++to) {
      for (size_t length = 0; length + 8 <= sizeof source; length += 5) {
        for (size_t position = 0; position < 4; ++position) {
          std::memset(target, 0xEE, sizeof target);
          std::memset(reference, 0xEE, sizeof reference);
          std::memcpy(reference + to, source + from, length);
          const size_t referenceEnd = ws::maskBytesSimple(reference + to, length, key, position);
          const size_t end = ws::maskCopy(target + to, source + from, length, key, position);
          ASSERT_EQ(end, referenceEnd);
          // Nothing outside the copy is touched.
          ASSERT_EQ(0, std::memcmp(target, reference, sizeof target))
              << "from " << from << " to " << to << " length " << length << " position " << position;
        }
      }
    }
  }
}

// The header announces 10 payload bytes and only 3 follow. The end inside a frame must be told
// apart from the end between frames, which the empty input gives as a plain EOF.
TEST(WsWrite, StreamEndingInsideAFrameIsAnUnexpectedEnd) {
  // The literal is split because the hex escape would otherwise take a, b and c as further digits.
  auto client = memoryConn(ws::Role::Client, std::string("\x82\x0A" "abc", 5));
  auto message = client.conn->ReadMessage();
  ASSERT_FALSE(message.has_value());
  EXPECT_TRUE(message.error().is(base::net::kErrUnexpectedEOF)) << message.error().text();
  auto empty = memoryConn(ws::Role::Client);
  auto ended = empty.conn->ReadMessage();
  ASSERT_FALSE(ended.has_value());
  EXPECT_TRUE(ended.error().is(base::kEOF)) << ended.error().text();
}

// Both frames are in the input from the start: the first read must unmask its payload and leave
// the second frame intact, which is then refused for its missing mask.
TEST(WsWrite, ServerRoleRequiresMaskedFramesAndUnmasksThem) {
  wstest::RawFrame masked;
  masked.opcode = ws::kText;
  masked.payload = "from a client";
  masked.maskKey = std::array<uint8_t, 4>{9, 8, 7, 6};
  auto server = memoryConn(ws::Role::Server, wstest::encodeRawFrame(masked) + wstest::serverFrame(ws::kText, "bare"));
  auto message = server.conn->ReadMessage();
  ASSERT_TRUE(message.has_value()) << message.error().text();
  EXPECT_EQ(message->text(), "from a client");
  auto bare = server.conn->ReadMessage();
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().text(), "ws: unmasked frame from a client");
}

// The payload of an in-place read is only lent, and the next read reuses the block. Each message
// is therefore compared before the next one is read.
TEST(WsWrite, InPlaceReadsLendOneBufferMessageAfterMessage) {
  const std::string first = patternText(1000);
  const std::string second(1000, 's');
  const std::string fragmented = patternText(300);
  wstest::RawFrame head;
  head.opcode = ws::kBinary;
  head.payload = fragmented.substr(0, 100);
  head.fin = false;
  wstest::RawFrame rest;
  rest.opcode = ws::kContinuation;
  rest.payload = fragmented.substr(100);
  auto client = memoryConn(ws::Role::Client, wstest::serverFrame(ws::kBinary, first) +
                                                 wstest::serverFrame(ws::kText, second) + wstest::encodeRawFrame(head) +
                                                 wstest::serverFrame(ws::kPing, "p") + wstest::encodeRawFrame(rest));
  auto one = client.conn->ReadMessageInPlace();
  ASSERT_TRUE(one.has_value()) << one.error().text();
  EXPECT_EQ(one->opcode, ws::kBinary);
  EXPECT_EQ(one->text(), first);
  // Kept only as an address to compare with; the bytes behind it change with the next read. The
  // later messages are no longer than the first one's 1000 bytes, so they need no larger block.
  const uint8_t* lent = one->payload.data();
  auto two = client.conn->ReadMessageInPlace();
  ASSERT_TRUE(two.has_value()) << two.error().text();
  EXPECT_EQ(two->opcode, ws::kText);
  EXPECT_EQ(two->text(), second);
  EXPECT_EQ(two->payload.data(), lent);  // the same block, not a new one per message
  // Fragments are collected in the same buffer, a ping between them answered on the way.
  auto three = client.conn->ReadMessageInPlace();
  ASSERT_TRUE(three.has_value()) << three.error().text();
  EXPECT_EQ(three->text(), fragmented);
  EXPECT_EQ(three->payload.data(), lent);
  ASSERT_EQ(client.memory->writes().size(), 1u);
  EXPECT_EQ(client.memory->writes()[0].substr(0, 2), std::string("\x8A\x81", 2));  // the pong
}

// [SECTION] Over loopback

TEST(WsWrite, ConcurrentWritersKeepFramesWhole) {
  constexpr int kWriters = 4;
  constexpr int kEach = 40;
  std::promise<std::vector<std::string>> received;
  auto server = wstest::Server::start([&](wstest::Peer& peer) {
    std::vector<std::string> payloads;
    if (wstest_support::upgrade(peer)) {
      for (int i = 0; i < kWriters * kEach; ++i) {
        auto frame = peer.readFrame();
        if (!frame) break;
        payloads.push_back(frame->payload);
      }
    }
    // Handed over before waiting for the client to leave, since the client stays connected while
    // it checks the result.
    received.set_value(payloads);
    peer.waitForEnd();
  });
  ASSERT_TRUE(server.has_value());
  auto conn = ws::Dialer{}.Dial((*server)->url());
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop goes on changing it while the threads run. The sizes
    // jump about: i = 0 gives 1 byte, i = 8 gives 63,353 and i = 9 gives 1,272, so short and long
    // frames compete.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // Sizes that cross the chunk size, each payload made of its writer's letter.
        const std::string payload(static_cast<size_t>(1 + (i * 7919) % 70'000), static_cast<char>('a' + w));
        EXPECT_TRUE((*conn)->WriteMessage(ws::kBinary, payload).has_value());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  const auto payloads = future.get();
  ASSERT_EQ(payloads.size(), static_cast<size_t>(kWriters * kEach));
  for (const std::string& payload : payloads) {
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(payload.find_first_not_of(payload[0]), std::string::npos) << "a frame holds bytes of two writers";
  }
}

TEST(WsWrite, CloseDoesNotWaitBehindAStuckWrite) {
  std::promise<void> done;
  auto server = wstest::Server::start([&](wstest::Peer& peer) {
    (void)wstest_support::upgrade(peer);
    done.get_future().wait_for(10s);  // never reads while the client writes
  });
  ASSERT_TRUE(server.has_value());
  auto conn = ws::Dialer{}.Dial((*server)->url());
  ASSERT_TRUE(conn.has_value()) << conn.error().text();

  // More than any socket buffer holds: the write waits in the kernel, without a deadline.
  const std::string huge(48 << 20, 'h');
  // Shows only that the thread has started. The sleep and the timeout check below establish that
  // the write itself is stuck.
  std::atomic<bool> writing{false};
  auto writer = std::async(std::launch::async, [&] {
    writing = true;
    return (*conn)->WriteMessage(ws::kBinary, huge);
  });
  while (!writing) std::this_thread::yield();
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(writer.wait_for(0s), std::future_status::timeout) << "the write did not block; the test proves nothing";

  // Close gives up on its close frame after its one-second limit and closes the connection,
  // which ends the stuck write.
  (void)(*conn)->Close();
  ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
  auto result = writer.get();
  ASSERT_FALSE(result.has_value());
  // The stuck write has to come back with the error for a closed connection, not with a timeout or
  // success.
  EXPECT_TRUE(result.error().is(base::net::kErrClosed)) << result.error().text();
  done.set_value();
}

// A close that comes while a data frame is being written and another waits for its turn goes
// next, ahead of the waiting one, and ends what this side sends: the waiting frame is refused,
// not written before the close frame (delaying it past its limit) or after it.
TEST(WsWrite, TheCloseFrameGoesAheadOfAWaitingDataFrameAndEndsTheData) {
  // The order of the steps is made by sleeps: the first write takes the turn, the second queues
  // behind it, Close comes last, and only then does the peer start to read.
  std::promise<void> startReading;
  std::promise<std::vector<std::string>> received;
  auto server = wstest::Server::start([&](wstest::Peer& peer) {
    std::vector<std::string> frames;
    if (wstest_support::upgrade(peer)) {
      startReading.get_future().wait_for(10s);
      // Tries to read more frames than the two expected, so a data frame sent after the close
      // frame would be recorded as well.
      for (int i = 0; i < 16; ++i) {
        auto frame = peer.readFrame();
        if (!frame) break;
        frames.push_back(frame->opcode == ws::kClose ? wstest_support::describe(*frame)
                                                     : "binary " + frame->payload.substr(0, 1));
      }
    }
    received.set_value(frames);
  });
  ASSERT_TRUE(server.has_value());
  auto conn = ws::Dialer{}.Dial((*server)->url());
  ASSERT_TRUE(conn.has_value()) << conn.error().text();

  // The first frame is larger than the socket buffers hold: its write waits in the kernel, with
  // the turn, until the peer reads. The second waits for the turn.
  const std::string first(16 << 20, 'A');
  const std::string second(64 * 1024, 'B');
  auto writingFirst = std::async(std::launch::async, [&] { return (*conn)->WriteMessage(ws::kBinary, first); });
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(writingFirst.wait_for(0s), std::future_status::timeout) << "the first write did not wait; the test proves nothing";
  auto writingSecond = std::async(std::launch::async, [&] { return (*conn)->WriteMessage(ws::kBinary, second); });
  std::this_thread::sleep_for(200ms);
  auto closing = std::async(std::launch::async, [&] { return (*conn)->Close(); });
  // Gives Close time to queue, but has to stay well below its one-second limit, or the close frame
  // would be given up before the first write can finish.
  std::this_thread::sleep_for(100ms);
  startReading.set_value();

  ASSERT_EQ(writingFirst.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(writingFirst.get().has_value()) << "the frame being written is finished, not cut";
  ASSERT_EQ(writingSecond.wait_for(10s), std::future_status::ready);
  auto secondResult = writingSecond.get();
  ASSERT_FALSE(secondResult.has_value()) << "a data frame was written at the close";
  EXPECT_TRUE(secondResult.error().is(ws::kErrCloseSent)) << secondResult.error().text();
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::vector<std::string>{"binary A", "close 1000"}));
}

}  // namespace
