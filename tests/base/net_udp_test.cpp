/*
 * Runs UdpSocket over loopback and reads the machine's interface list. The tests bind sockets to
 * ports the system picks, send single datagrams or batches between them, and compare the size,
 * sender and truncation mark of what arrives. A read deadline is set before receives that might
 * otherwise wait forever, as a lost datagram raises no error. Further tests cover waking a blocked
 * receive, connected sockets, IPv4 peers on an IPv6 socket and the broadcast permission.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/net/errors.h"
#include "base/net/interfaces.h"
#include "base/net/udp.h"
#include "base/syserror.h"

using namespace std::chrono_literals;

namespace {

using base::net::Address;
using base::net::Family;
using base::net::UdpSocket;

// Upper bound for waits that should end almost at once.
constexpr auto kPrompt = 2s;

// Returns null when binding failed, after recording the error; callers assert on the pointer
// before using it.
std::unique_ptr<UdpSocket> bindLoopback(Family family = Family::IPv4) {
  auto socket = UdpSocket::bind(Address::loopback(family));
  EXPECT_TRUE(socket.has_value()) << socket.error().text();
  return socket ? std::move(*socket) : nullptr;
}

// Builds the string from an explicit size, because a datagram's bytes carry no terminating zero.
std::string text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

TEST(UdpTest, SendAndReceiveOnLoopbackWithDeadline) {
  auto a = bindLoopback();
  auto b = bindLoopback();
  ASSERT_TRUE(a && b);
  // The bind asked for no particular port, so a nonzero one shows that the address was read back
  // from the system.
  EXPECT_NE(a->localAddress().port(), 0);
  ASSERT_TRUE(a->sendTo("hello", b->localAddress()).has_value());
  b->setReadDeadline(base::net::deadlineAfter(kPrompt));
  uint8_t buffer[64];
  auto got = b->recvFrom(buffer);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(text(buffer, got->size), "hello");
  EXPECT_EQ(got->from, a->localAddress());
  EXPECT_FALSE(got->truncated);

  // Nothing more comes: the deadline ends the wait.
  b->setReadDeadline(base::net::deadlineAfter(50ms));
  auto none = b->recvFrom(buffer);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().is(base::net::kErrTimeout)) << none.error().text();
  // An unconnected socket has no fixed peer, so the message names the local address alone.
  EXPECT_EQ(none.error().text(), "read udp " + b->localAddress().toString() + ": i/o timeout");
}

TEST(UdpTest, LongDatagramIsCutAndReportedCut) {
  auto a = bindLoopback();
  auto b = bindLoopback();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->sendTo(std::string(100, 'z'), b->localAddress()).has_value());
  b->setReadDeadline(base::net::deadlineAfter(kPrompt));
  uint8_t buffer[10];
  auto got = b->recvFrom(buffer);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // The size is what was stored in the buffer, 10, not the 100 bytes sent; only the truncated mark
  // tells that the rest was lost.
  EXPECT_EQ(got->size, 10u);
  EXPECT_TRUE(got->truncated);
}

// A batch goes out in order, each datagram whole (the empty one too); a batched receive takes
// what is queued in one call, reports each datagram's size, sender and cut, and waits like
// recvFrom when nothing is queued.
TEST(UdpTest, BatchesInOrderWithSizesSendersAndCuts) {
  auto a = bindLoopback();
  auto b = bindLoopback();
  ASSERT_TRUE(a && b);
  std::vector<std::string> sent;
  // Lengths vary from datagram to datagram: i = 0 gives an empty one, i = 29 gives 1073 and i = 30
  // wraps to 1110 % 1106 = 4. The letter changes too, so swapped datagrams are noticed.
  for (size_t i = 0; i < 40; ++i) sent.push_back(std::string(i * 37 % 1106, static_cast<char>('a' + i % 26)));
  sent.push_back(std::string(3000, 'z'));  // longer than the receive buffers below
  std::vector<std::span<const uint8_t>> batch;
  // The batch holds views into the strings, so sent must not be changed from here on.
  for (const auto& datagram : sent) {
    batch.emplace_back(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size());
  }
  ASSERT_TRUE(a->sendBatch(batch, b->localAddress()).has_value());

  constexpr size_t kSlots = 16;
  std::vector<std::vector<uint8_t>> storage(kSlots, std::vector<uint8_t>(2048));
  // Each span views one of the storage vectors, so slot i of a receive lands in storage[i] and is
  // described by got[i].
  std::vector<std::span<uint8_t>> buffers(storage.begin(), storage.end());
  std::vector<base::net::Datagram> got(kSlots);
  b->setReadDeadline(base::net::deadlineAfter(kPrompt));
  size_t index = 0;
  // 41 datagrams and 16 slots need at least three calls, and a call may return fewer than 16, so
  // index runs on across calls.
  while (index < sent.size()) {
    auto count = b->recvBatch(buffers, got);
    ASSERT_TRUE(count.has_value()) << count.error().text();
    ASSERT_GE(*count, 1u);
    ASSERT_LE(*count, kSlots);
    for (size_t i = 0; i < *count; ++i, ++index) {
      // Stops before sent is read past its end, should more datagrams arrive than were sent.
      ASSERT_LT(index, sent.size());
      const std::string& expected = sent[index];
      EXPECT_EQ(got[i].from, a->localAddress());
      // Only the last datagram, with 3000 bytes, is longer than a slot; its first 2048 bytes must
      // still be right.
      EXPECT_EQ(got[i].truncated, expected.size() > 2048) << "datagram " << index;
      EXPECT_EQ(text(storage[i].data(), got[i].size), expected.substr(0, 2048)) << "datagram " << index;
    }
  }
  b->setReadDeadline(base::net::deadlineAfter(50ms));
  auto none = b->recvBatch(buffers, got);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().is(base::net::kErrTimeout)) << none.error().text();

  ASSERT_TRUE(a->close().has_value());
  auto closed = a->sendBatch(batch, b->localAddress());
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().is(base::net::kErrClosed)) << closed.error().text();
}

TEST(UdpTest, DeadlineInThePastAndCloseWakeAWaitingReceive) {
  // Both ways of ending a wait run through the same steps and differ only in the error:
  // kErrTimeout for the deadline and kErrClosed for the close.
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "close" : "deadline");
    auto socket = bindLoopback();
    ASSERT_TRUE(socket);
    auto receiver = std::async(std::launch::async, [&] {
      uint8_t buffer[64];
      return socket->recvFrom(buffer);
    });
    std::this_thread::sleep_for(30ms);
    if (byClose) {
      ASSERT_TRUE(socket->close().has_value());
    } else {
      // A deadline of now is already due when the receiver looks at it, so no further waiting is
      // allowed.
      socket->setReadDeadline(std::chrono::steady_clock::now());
    }
    ASSERT_EQ(receiver.wait_for(kPrompt), std::future_status::ready);
    auto got = receiver.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().is(byClose ? base::net::kErrClosed : base::net::kErrTimeout)) << got.error().text();
  }
}

TEST(UdpTest, ConnectedSocketKnowsItsLocalAddressAndHearsOnlyItsPeer) {
  auto peer = bindLoopback();
  auto stranger = bindLoopback();
  ASSERT_TRUE(peer && stranger);
  auto connected = UdpSocket::connect(peer->localAddress());
  ASSERT_TRUE(connected.has_value()) << connected.error().text();
  UdpSocket& socket = **connected;
  // The system chose the source address toward the peer, and a port, without sending anything.
  EXPECT_EQ(socket.localAddress().ip(), "127.0.0.1");
  EXPECT_NE(socket.localAddress().port(), 0);
  EXPECT_EQ(socket.remoteAddress(), peer->localAddress());

  const std::string ping = "ping";
  ASSERT_TRUE(socket.send(std::span(reinterpret_cast<const uint8_t*>(ping.data()), ping.size())).has_value());
  uint8_t buffer[64];
  peer->setReadDeadline(base::net::deadlineAfter(kPrompt));
  auto got = peer->recvFrom(buffer);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(text(buffer, got->size), "ping");
  // The peer sees the same source address that the connected socket reported before it had sent
  // anything.
  EXPECT_EQ(got->from, socket.localAddress());

  // A stranger's datagram is dropped by the kernel; the peer's own arrives.
  ASSERT_TRUE(stranger->sendTo("stranger", socket.localAddress()).has_value());
  // Sent after the stranger's datagram, so without the kernel's filter the next receive would
  // return "stranger" first.
  ASSERT_TRUE(peer->sendTo("pong", socket.localAddress()).has_value());
  socket.setReadDeadline(base::net::deadlineAfter(kPrompt));
  auto answer = socket.recvFrom(buffer);
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(text(buffer, answer->size), "pong");
  EXPECT_EQ(answer->from, peer->localAddress());
}

TEST(UdpTest, ConnectErrorsNameThePeerAndUnconnectedSendFails) {
  // A default-made Address holds no address, and connecting to it must fail with a clear text.
  auto missing = UdpSocket::connect(Address());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "dial udp: missing address");

  auto bound = bindLoopback();
  ASSERT_TRUE(bound);
  const uint8_t byte = 1;
  // A socket that was only bound has no peer to send to. Just the "write udp" part of the message
  // is checked, not the system's reason.
  auto sent = bound->send(std::span(&byte, 1));
  ASSERT_FALSE(sent.has_value());
  EXPECT_NE(sent.error().text().find("write udp"), std::string::npos) << sent.error().text();
}

TEST(UdpTest, DualStackSocketSeesIpv4PeersAsIpv4) {
  auto dual = UdpSocket::bind(Address::any(Family::IPv6));
  // Binding fails on a machine without IPv6, which is a reason to skip and not a failure.
  if (!dual) GTEST_SKIP() << "no IPv6 here: " << dual.error().text();
  auto v4 = bindLoopback(Family::IPv4);
  ASSERT_TRUE(v4);
  // The IPv4 loopback address combined with the IPv6 socket's port, so the datagram has to cross
  // from one family to the other.
  const Address target = Address::loopback(Family::IPv4, (*dual)->localAddress().port());
  ASSERT_TRUE(v4->sendTo("four", target).has_value());
  (*dual)->setReadDeadline(base::net::deadlineAfter(kPrompt));
  uint8_t buffer[16];
  auto got = (*dual)->recvFrom(buffer);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // Plain and mapped addresses compare unequal, so this holds only if the sender was converted
  // back to plain IPv4.
  EXPECT_EQ(got->from, v4->localAddress());
  EXPECT_EQ(got->from.family(), Family::IPv4);

  // And an IPv4 target is mapped for the IPv6 socket's reply.
  ASSERT_TRUE((*dual)->sendTo("back", got->from).has_value());
  v4->setReadDeadline(base::net::deadlineAfter(kPrompt));
  auto reply = v4->recvFrom(buffer);
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(text(buffer, reply->size), "back");
}

TEST(UdpTest, BroadcastNeedsPermission) {
  auto socket = UdpSocket::bind(Address::any(Family::IPv4));
  ASSERT_TRUE(socket.has_value());
  // The loopback subnet's broadcast address needs no outside network.
  const Address broadcast = *Address::parse("127.255.255.255:9");
  // The system refuses broadcast sends until the socket has asked for them, so this first try must
  // fail for the second one to prove anything.
  auto refused = (*socket)->sendTo("x", broadcast);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is(base::kPermissionDenied)) << refused.error().text();
  ASSERT_TRUE((*socket)->setBroadcast(true).has_value());
  // No receiver is needed on the port: a UDP send succeeds once the datagram is handed over.
  auto sent = (*socket)->sendTo("x", broadcast);
  EXPECT_TRUE(sent.has_value()) << sent.error().text();
  EXPECT_TRUE((*socket)->setReadBuffer(1 << 20).has_value());
}

TEST(InterfacesTest, ListsLoopbackWithItsNetmask) {
  auto interfaces = base::net::listInterfaces();
  ASSERT_TRUE(interfaces.has_value()) << interfaces.error().text();
  // Points into the interfaces list, as v4 below does, so the list has to stay alive until the
  // last check.
  const base::net::Interface* loopback = nullptr;
  for (const auto& interface : *interfaces) {
    EXPECT_FALSE(interface.name.empty());
    if (interface.loopback) loopback = &interface;
  }
  ASSERT_NE(loopback, nullptr);
  EXPECT_TRUE(loopback->up);
  EXPECT_GT(loopback->index, 0u);
  const base::net::InterfaceAddress* v4 = nullptr;
  for (const auto& address : loopback->addresses) {
    if (address.ip.family() == Family::IPv4) v4 = &address;
  }
  ASSERT_NE(v4, nullptr);
  EXPECT_TRUE(v4->ip.isLoopback());
  EXPECT_EQ(v4->prefixLength, 8);
  EXPECT_EQ(v4->netmask.ip(), "255.0.0.0");
  EXPECT_TRUE(v4->contains(*Address::parseIp("127.9.9.9")));
  EXPECT_TRUE(v4->contains(*Address::parseIp("::ffff:127.1.2.3")));
  EXPECT_FALSE(v4->contains(*Address::parseIp("128.0.0.1")));
  // The IPv6 loopback is not in an IPv4 network, though both are loopback addresses.
  EXPECT_FALSE(v4->contains(*Address::parseIp("::1")));
}

}  // namespace
