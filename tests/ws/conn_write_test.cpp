#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/net/errors.h"
#include "base/net/tcp.h"
#include "ws/conn.h"
#include "ws/dialer.h"
#include "ws/frame.h"
#include "ws_test_support.h"
#include "wstest/memory_conn.h"
#include "wstest/raw_frames.h"
#include "wstest/server.h"

using namespace std::chrono_literals;

namespace {

using wstest::MemoryConn;

struct MemoryClient {
  MemoryConn* memory;
  std::unique_ptr<ws::Conn> conn;
};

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

std::string patternText(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

TEST(WsWrite, FortyThousandBytesGoOutAsHeaderAndTwoMaskedChunks) {
  auto client = memoryConn(ws::Role::Client);
  const std::string payload = patternText(40'000);
  ASSERT_TRUE(client.conn->WriteMessage(ws::kBinary, payload).has_value());

  const auto writes = client.memory->writes();
  ASSERT_EQ(sizesOf(writes), (std::vector<size_t>{8, 32'768, 7'232}));
  // FIN + binary, mask flag + 126, the length 40000 (0x9C40), the key.
  EXPECT_EQ(writes[0], std::string("\x82\xFE\x9C\x40\x11\x22\x33\x44", 8));
  const std::string masked = writes[1] + writes[2];
  const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
  for (size_t i = 0; i < masked.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(masked[i] ^ key[i % 4]), static_cast<uint8_t>(payload[i])) << "at byte " << i;
  }
}

TEST(WsWrite, FrameShapesByRoleAndSize) {
  const struct {
    const char* name;
    ws::Role role;
    size_t size;
    std::vector<size_t> writes;
    std::string header;  // the first write's first bytes
  } cases[] = {
      {"client, small", ws::Role::Client, 2, {6, 2}, std::string("\x82\x82\x11\x22\x33\x44", 6)},
      {"client, empty", ws::Role::Client, 0, {6}, std::string("\x82\x80\x11\x22\x33\x44", 6)},
      {"client, 125 bytes", ws::Role::Client, 125, {6, 125}, std::string("\x82\xFD", 2)},
      {"client, 126 bytes", ws::Role::Client, 126, {8, 126}, std::string("\x82\xFE\x00\x7E", 4)},
      {"client, 65536 bytes", ws::Role::Client, 65'536, {14, 32'768, 32'768},
       std::string("\x82\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
      {"server, small in one write", ws::Role::Server, 100, {102}, std::string("\x82\x64", 2)},
      {"server, 4096 bytes in one write", ws::Role::Server, 4096, {4100}, std::string("\x82\x7E\x10\x00", 4)},
      {"server, 4097 bytes", ws::Role::Server, 4097, {4, 4097}, std::string("\x82\x7E\x10\x01", 4)},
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
  EXPECT_EQ(sizesOf(client.memory->writes()), (std::vector<size_t>{6, 125}));
  const auto deadlines = client.memory->writeDeadlines();
  ASSERT_EQ(deadlines.size(), 2u);
  EXPECT_TRUE(deadlines[0].has_value());
  EXPECT_FALSE(deadlines[1].has_value());
}

TEST(WsWrite, ControlFrameRestoresTheOwnersWriteDeadline) {
  auto client = memoryConn(ws::Role::Client);
  const auto standing = base::net::deadlineAfter(30s);
  client.conn->SetWriteDeadline(standing);
  ASSERT_TRUE(client.conn->WriteControl(ws::kPong, {}, 5s).has_value());
  const auto deadlines = client.memory->writeDeadlines();
  ASSERT_EQ(deadlines.size(), 3u);
  EXPECT_EQ(deadlines[2], standing);
}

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
  EXPECT_EQ(client.memory->written(), std::string("\x88\x82\x11\x22\x33\x44", 6) + std::string("\x12\xCA", 2));
  EXPECT_TRUE(client.memory->closed());
}

TEST(WsWrite, MaskingMatchesTheBytewiseReference) {
  const std::array<uint8_t, 4> key = {0xA1, 0x5B, 0x07, 0xF0};
  alignas(8) uint8_t buffer[96];
  alignas(8) uint8_t reference[96];
  for (size_t offset = 0; offset < 8; ++offset) {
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

TEST(WsWrite, StreamEndingInsideAFrameIsAnUnexpectedEnd) {
  auto client = memoryConn(ws::Role::Client, std::string("\x82\x0A" "abc", 5));
  auto message = client.conn->ReadMessage();
  ASSERT_FALSE(message.has_value());
  EXPECT_TRUE(message.error().is(base::net::kErrUnexpectedEOF)) << message.error().text();
  auto empty = memoryConn(ws::Role::Client);
  auto ended = empty.conn->ReadMessage();
  ASSERT_FALSE(ended.has_value());
  EXPECT_TRUE(ended.error().is(base::kEOF)) << ended.error().text();
}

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
    received.set_value(payloads);
    peer.waitForEnd();
  });
  ASSERT_TRUE(server.has_value());
  auto conn = ws::Dialer{}.Dial((*server)->url());
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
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
  EXPECT_TRUE(result.error().is(base::net::kErrClosed)) << result.error().text();
  done.set_value();
}

}  // namespace
