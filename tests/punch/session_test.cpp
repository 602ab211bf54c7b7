// Punched sessions on loopback sockets: rebinding on a virtual clock, the closer and the reader,
// descriptors, and whole messages between two sessions through a lossy proxy.
#include "punch/session.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <future>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/net/deadline.h"
#include "lossyudp/proxy.h"
#include "punch_helpers.h"

using namespace std::chrono_literals;
using base::net::Address;
using base::net::UdpSocket;

namespace punch {
namespace {

using testing::bindOn;
using testing::eventually;
using testing::kPatience;
using testing::QuietLines;

// The datagram waiting at `socket`, if one comes within `limit`.
std::optional<std::vector<uint8_t>> receive(UdpSocket& socket, base::Duration limit = kPatience) {
  std::vector<uint8_t> buffer(2048);
  socket.setReadDeadline(base::net::deadlineAfter(limit));
  auto got = socket.recvFrom(buffer);
  if (!got) return std::nullopt;
  buffer.resize(got->size);
  return buffer;
}

// Drains what the session sent to a peer socket (keepalives and the like).
void drain(UdpSocket& socket) {
  while (receive(socket, 20ms)) {
  }
}

// A peer on 127.0.0.3 that sends a KEEPALIVE every 50 ms of virtual time and moves from one port
// to another; the session on 127.0.0.2 runs on a ManualClock the test moves.
TEST(PunchSession, FollowsAPeerThatMovesPortOnceTheOldOneWasQuiet) {
  base::ManualClock clock;
  QuietLines quiet;
  auto counters = std::make_shared<SessionCounters>();
  auto socket = bindOn("127.0.0.2");
  auto oldPort = bindOn("127.0.0.3");
  auto newPort = bindOn("127.0.0.3");
  auto conn = NewSession(socket, oldPort->localAddress(), {.clock = &clock, .quiet = quiet.sink(), .counters = counters});
  ASSERT_TRUE(conn);
  const std::vector<uint8_t> keepalive = {3};
  uint64_t seen = 0;
  const auto sendFrom = [&](UdpSocket& from) {
    ASSERT_TRUE(from.sendTo(keepalive, socket->localAddress()));
    ASSERT_TRUE(eventually([&] { return counters->received.load() == seen + 1; }));
    ++seen;
  };
  for (int i = 0; i < 40; ++i) {
    clock.advance(50ms);
    sendFrom(*oldPort);
  }
  // The router moves the peer: the new port's datagrams are dropped and counted until the old
  // port has been quiet for 2 s.
  for (int i = 1; i <= 39; ++i) {
    clock.advance(50ms);
    sendFrom(*newPort);
  }
  EXPECT_EQ(counters->otherPorts.load(), 39u);
  EXPECT_EQ(counters->adoptions.load(), 0u);
  clock.advance(60ms);
  sendFrom(*newPort);
  EXPECT_EQ(counters->adoptions.load(), 1u);
  const auto lines = quiet.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], base::format("punch: peer NAT rebind adopted %d→%d after 2s quiet (39 packets from other ports ignored)",
                                   oldPort->localAddress().port(), newPort->localAddress().port()));

  // What the session sends from now on goes to the new port, retransmissions included.
  drain(*oldPort);
  drain(*newPort);
  ASSERT_TRUE((*conn)->SendMessage(std::vector<uint8_t>{0xab}));
  auto first = receive(*newPort);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0xab}));
  clock.advance(200ms);  // no ACK: the time-out resends
  auto again = receive(*newPort);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_FALSE(receive(*oldPort, 50ms));
  // The old port is foreign now.
  sendFrom(*oldPort);
  EXPECT_EQ(counters->otherPorts.load(), 40u);
}

TEST(PunchSession, CloseShutsTheSocketOnceThePumpEnded) {
  auto socket = bindOn("127.0.0.2");
  auto peer = bindOn("127.0.0.3");
  auto conn = NewSession(socket, peer->localAddress(), {.quiet = [](std::string_view) {}});
  ASSERT_TRUE(conn);
  ASSERT_TRUE((*conn)->Close());
  ASSERT_TRUE((*conn)->Done().waitFor(kPatience));
  EXPECT_TRUE(eventually([&] { return socket->isClosed(); }));
}

TEST(PunchSession, AFailedReadClosesTheConnection) {
  auto socket = bindOn("127.0.0.2");
  auto peer = bindOn("127.0.0.3");
  auto conn = NewSession(socket, peer->localAddress(), {.quiet = [](std::string_view) {}});
  ASSERT_TRUE(conn);
  (void)socket->close();  // the reader's read fails
  ASSERT_TRUE((*conn)->Done().waitFor(kPatience));
  EXPECT_TRUE((*conn)->SendMessage(std::vector<uint8_t>{1}).error().is(rudp::kErrConnectionClosed));
}

size_t openDescriptors() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST(PunchSession, FiftySessionsLeaveNoDescriptorBehind) {
  auto peer = bindOn("127.0.0.3");
  // One session first, so that whatever the process opens once (thread stacks, the log) is open.
  { auto warm = NewSession(bindOn("127.0.0.2"), peer->localAddress(), {.quiet = [](std::string_view) {}}); }
  const size_t before = openDescriptors();
  for (int i = 0; i < 50; ++i) {
    auto conn = NewSession(bindOn("127.0.0.2"), peer->localAddress(), {.quiet = [](std::string_view) {}});
    ASSERT_TRUE(conn);
    if (i % 2 == 0) {
      ASSERT_TRUE((*conn)->SendMessage(std::vector<uint8_t>(3000, 1)));
      (void)(*conn)->Close();
    }
    // Odd ones are simply let go: the last holder ends the session.
  }
  EXPECT_EQ(openDescriptors(), before);
}

// The session sizes its socket's kernel buffers for the stream's window. Where the kernel grants
// less than asked, the quiet log says so once, however many sessions follow; where it grants
// what was asked, it says nothing.
TEST(PunchSession, SocketBuffersAreSizedAndAShortGrantIsLoggedOnce) {
  auto peer = bindOn("127.0.0.3");
  struct Case {
    const char* name;
    int asked;
    size_t lines;
  };
  // A gigabyte is above any kernel's limit for one socket; 64 KiB is below every default.
  for (const Case& c : {Case{"beyond the kernel's limit", 1 << 30, 1}, Case{"within it", 64 << 10, 0}}) {
    SCOPED_TRACE(c.name);
    QuietLines quiet;
    std::atomic<bool> logged{false};
    for (int session = 0; session < 2; ++session) {
      auto conn = NewSession(bindOn("127.0.0.2"), peer->localAddress(),
                             {.quiet = quiet.sink(), .socketBuffer = c.asked, .shortfallLogged = &logged});
      ASSERT_TRUE(conn);
    }
    std::vector<std::string> lines;
    for (auto& line : quiet.take()) {
      if (line.starts_with("punch: the kernel granted stream buffers")) lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), c.lines);
    if (!lines.empty()) {
      EXPECT_NE(lines.front().find(std::to_string(1 << 30) + " asked"), std::string::npos) << lines.front();
    }
  }
}

// The program's ask is granted on this machine, and the grant holds the whole window as the kernel
// charges it: the default buffer overflowed with a full window.
TEST(PunchSession, TheStreamsAskHoldsAFullWindow) {
  auto socket = bindOn("127.0.0.2");
  const StreamBuffers granted = sizeStreamBuffers(*socket);
  EXPECT_EQ(shortfallLine(granted), std::nullopt) << "raise net.core.rmem_max and wmem_max to "
                                                  << kStreamSocketBuffer;
  // 256 datagrams of 1105 bytes, each charged about 2.3 KiB by the kernel.
  EXPECT_GE(granted.receive, 256 * 2304);
}

}  // namespace
}  // namespace punch
