/*
 * Runs TcpListener and TcpConn against real loopback sockets, checking data transfer, error texts,
 * deadlines, cancellation and cleanup. Most tests get both ends of a connection from connectedPair
 * and drive them from one thread, or start a blocking call with std::async and then disturb it
 * from the test thread. Such calls must end within kPrompt, so a lost wake-up shows as a failed
 * wait. Objects used by an async call are declared before its future, because that future's
 * destructor waits for the call to finish. The last tests look beneath the connection, at wake-up
 * counters, partial sends and open descriptors.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/net/errors.h"
#include "base/net/io_slices.h"
#include "base/net/tcp.h"
#include "base/net/tcp_write_some.h"
#include "base/syserror.h"

using namespace std::chrono_literals;

namespace {

using base::net::Address;
using base::net::Family;
using base::net::TcpConn;
using base::net::TcpListener;

// Generous bounds for "promptly": far above a wake-up's real cost, far below the waits the
// tests would hang in without one.
constexpr auto kPrompt = 2s;

// Both ends of one connection and the listener that made it. Members stay null when a step of
// connectedPair failed, so tests assert on the ends they use first.
struct Pair {
  std::unique_ptr<TcpListener> listener;
  std::unique_ptr<TcpConn> client;
  std::unique_ptr<TcpConn> server;
};

// Returns a value, so it can't use the ASSERT macros, which return nothing; it records failures
// with EXPECT and hands back whatever was set up.
Pair connectedPair(Family family = Family::IPv4) {
  Pair pair;
  auto listener = TcpListener::listen(Address::loopback(family));
  EXPECT_TRUE(listener.has_value()) << listener.error().text();
  if (!listener) return pair;
  pair.listener = std::move(*listener);
  // Dialing before accepting works on a single thread because the kernel completes the handshake
  // and queues the connection until accept takes it.
  auto client = TcpConn::dial(pair.listener->localAddress(), 5s);
  EXPECT_TRUE(client.has_value()) << client.error().text();
  auto server = pair.listener->accept();
  EXPECT_TRUE(server.has_value()) << server.error().text();
  if (client) pair.client = std::move(*client);
  if (server) pair.server = std::move(*server);
  return pair;
}

// The temporary listener is gone by the end of the statement, so the probe leaves nothing open.
bool ipv6LoopbackWorks() { return TcpListener::listen(Address::loopback(Family::IPv6)).has_value(); }

// Counts the entries of /proc/self/fd. The descriptor that opendir itself holds is included each
// time, so two counts can be compared although each is one too high. Returns 0 if the directory
// can't be opened.
size_t openDescriptors() {
  size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", which are not descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

// A port with nobody listening: listen on an ephemeral port, then stop.
Address closedPort() {
  auto listener = TcpListener::listen(Address::loopback(Family::IPv4));
  EXPECT_TRUE(listener.has_value());
  // The address is copied into the result before the listener is destroyed, and with the listener
  // goes the port's readiness to accept.
  return (*listener)->localAddress();
}

TEST(TcpTest, DialRefusedWrapsConnectionRefused) {
  const Address target = closedPort();
  auto conn = TcpConn::dial(target, 5s);
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(conn.error().is(base::kConnectionRefused)) << conn.error().text();
  EXPECT_FALSE(conn.error().is(base::net::kErrTimeout));
  EXPECT_EQ(conn.error().text(), "dial tcp " + target.toString() + ": connect: connection refused");

  // The reason must remain reachable through the error when the target is given by name, so
  // callers can test for a refusal in the same way in both cases.
  auto byName = TcpConn::dial("localhost:" + std::to_string(target.port()), 5s, {}, Family::IPv4);
  ASSERT_FALSE(byName.has_value());
  EXPECT_TRUE(byName.error().is(base::kConnectionRefused)) << byName.error().text();

  // Text that can't be split fails before any connection is tried, and the parse error keeps its
  // sentinel inside the dial message.
  auto badText = TcpConn::dial("127.0.0.1", 5s);
  ASSERT_FALSE(badText.has_value());
  EXPECT_EQ(badText.error().text(), "dial tcp 127.0.0.1: address 127.0.0.1: missing port in address");
  EXPECT_TRUE(badText.error().is(base::net::kErrMissingPort));

  std::stop_source stop;
  stop.request_stop();
  // The same target refused the connection above, so a cancellation here shows that a stop
  // requested beforehand wins over connecting.
  auto cancelled = TcpConn::dial(target, 5s, stop.get_token());
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is(base::net::kErrCanceled)) << cancelled.error().text();
}

TEST(TcpTest, DialTimesOutOrIsCancelledWhileConnecting) {
  // A listener that never accepts, with the shortest queue: once the queue is full the kernel
  // drops further connection requests, so a dial hangs in connect without any outside network.
  auto listener = TcpListener::listen(Address::loopback(Family::IPv4), 0);
  ASSERT_TRUE(listener.has_value());
  std::vector<std::unique_ptr<TcpConn>> queued;
  std::optional<base::Error> timedOut;
  // Dials that succeed are kept open in queued while the queue fills. The first failure ends the
  // loop and is the one examined below.
  for (int attempt = 0; attempt < 8 && !timedOut; ++attempt) {
    auto conn = TcpConn::dial((*listener)->localAddress(), 200ms);
    if (conn) {
      queued.push_back(std::move(*conn));
    } else {
      timedOut = conn.error();
    }
  }
  if (!timedOut) GTEST_SKIP() << "this kernel queues every connection request";
  EXPECT_TRUE(timedOut->is(base::net::kErrTimeout)) << timedOut->text();
  // A timeout must not look like a refusal, since one means no answer and the other a definite
  // one.
  EXPECT_FALSE(timedOut->is(base::kConnectionRefused));
  EXPECT_EQ(timedOut->text(), "dial tcp " + (*listener)->localAddress().toString() + ": i/o timeout");

  std::stop_source stop;
  const Address target = (*listener)->localAddress();
  // The 60 s timeout is far longer than kPrompt, so only the stop request can end this dial in
  // time.
  auto dialer = std::async(std::launch::async, [&] { return TcpConn::dial(target, 60s, stop.get_token()); });
  // Gives the dialer time to get into connect, so that the stop has to interrupt a wait already
  // under way.
  std::this_thread::sleep_for(30ms);
  stop.request_stop();
  ASSERT_EQ(dialer.wait_for(kPrompt), std::future_status::ready);
  auto cancelled = dialer.get();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is(base::net::kErrCanceled)) << cancelled.error().text();
}

TEST(TcpTest, DialsByNameAndExchangesBothWays) {
  auto listener = TcpListener::listen(Address::loopback(Family::IPv4));
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = (*listener)->localAddress().port();
  EXPECT_NE(port, 0);
  auto client = TcpConn::dial("localhost:" + std::to_string(port), 5s, {}, Family::IPv4);
  ASSERT_TRUE(client.has_value()) << client.error().text();
  auto server = (*listener)->accept();
  ASSERT_TRUE(server.has_value());
  // Each side's remote address must be the other side's local one.
  EXPECT_EQ((*client)->remoteAddress(), (*listener)->localAddress());
  EXPECT_EQ((*server)->remoteAddress(), (*client)->localAddress());

  ASSERT_TRUE((*client)->writeAll("ping").has_value());
  uint8_t buffer[4];
  ASSERT_TRUE((*server)->readFull(buffer).has_value());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "ping");
  ASSERT_TRUE((*server)->writeAll("pong").has_value());
  // Ends only the server's sending direction. The "pong" written before it still arrives, and the
  // client meets the end of the stream after those four bytes.
  ASSERT_TRUE((*server)->shutdownWrite().has_value());
  ASSERT_TRUE((*client)->readFull(buffer).has_value());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "pong");
  auto end = (*client)->read(buffer);
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(end.error().is(base::kEOF));
}

TEST(TcpTest, ReadFullTellsEofFromUnexpectedEof) {
  // With nothing sent, the stream ends cleanly between messages and gives kEOF. With 3 of the 8
  // wanted bytes sent, it ends inside one and gives kErrUnexpectedEOF.
  for (const size_t sent : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(sent);
    Pair pair = connectedPair();
    ASSERT_TRUE(pair.server);
    ASSERT_TRUE(pair.server->writeAll(std::string(sent, 'x')).has_value());
    ASSERT_TRUE(pair.server->close().has_value());
    uint8_t buffer[8];
    auto status = pair.client->readFull(buffer);
    ASSERT_FALSE(status.has_value());
    EXPECT_TRUE(status.error().is(sent == 0 ? base::kEOF : base::net::kErrUnexpectedEOF)) << status.error().text();
  }
}

TEST(TcpTest, ReadDeadlineFiresAndCanBeCleared) {
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client);
  pair.client->setReadDeadline(base::net::deadlineAfter(50ms));
  uint8_t buffer[16];
  const auto start = std::chrono::steady_clock::now();
  auto read = pair.client->read(buffer);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().is(base::net::kErrTimeout)) << read.error().text();
  // Guards against a wait that ends too early; the start was taken after the deadline was set, so
  // the margin is very small.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(read.error().text(), "read tcp " + pair.client->localAddress().toString() + "->" +
                                     pair.client->remoteAddress().toString() + ": i/o timeout");

  // A passed deadline fails even with data waiting, as in Go; clearing it lets the data through.
  ASSERT_TRUE(pair.server->writeAll("abc").has_value());
  // The deadline is a point in time and was not used up by the first failure, so it still applies
  // to this read.
  EXPECT_FALSE(pair.client->read(buffer).has_value());
  pair.client->setReadDeadline(base::net::kNoDeadline);
  auto again = pair.client->read(buffer);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(*again, 3u);
}

TEST(TcpTest, DeadlineMovedIntoThePastWakesABlockedRead) {
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client);
  // Set from inside the reader thread, so the sleep below starts counting only once that thread is
  // running.
  std::atomic<bool> started{false};
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[16];
    started = true;
    return pair.client->read(buffer);
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(30ms);  // let it block in poll with no deadline
  // No data is ever sent, so the reader can only return if this call wakes it and makes it look at
  // the deadline again.
  pair.client->setReadDeadline(std::chrono::steady_clock::now() - 1s);
  ASSERT_EQ(reader.wait_for(kPrompt), std::future_status::ready);
  auto read = reader.get();
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().is(base::net::kErrTimeout)) << read.error().text();
}

TEST(TcpTest, CloseFromAnotherThreadWakesReadAndAccept) {
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client);
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[16];
    return pair.client->read(buffer);
  });
  auto acceptor = std::async(std::launch::async, [&] { return pair.listener->accept(); });
  // Lets both threads reach their blocking calls before the two closes.
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(pair.client->close().has_value());
  ASSERT_TRUE(pair.listener->close().has_value());
  ASSERT_EQ(reader.wait_for(kPrompt), std::future_status::ready);
  ASSERT_EQ(acceptor.wait_for(kPrompt), std::future_status::ready);
  // Both results are collected before any of them is checked, so a failed assertion can't return
  // while a thread still runs.
  auto read = reader.get();
  auto accepted = acceptor.get();
  ASSERT_FALSE(read.has_value());
  ASSERT_FALSE(accepted.has_value());
  EXPECT_TRUE(read.error().is(base::net::kErrClosed)) << read.error().text();
  EXPECT_TRUE(accepted.error().is(base::net::kErrClosed)) << accepted.error().text();

  // Every later operation fails at once; a second close says so; the peer sees the end.
  EXPECT_TRUE(pair.client->writeAll("x").error().is(base::net::kErrClosed));
  EXPECT_TRUE(pair.client->close().error().is(base::net::kErrClosed));
  uint8_t buffer[1];
  // Without this deadline, a close that failed to reach the peer would hang the read below.
  pair.server->setReadDeadline(base::net::deadlineAfter(kPrompt));
  EXPECT_TRUE(pair.server->read(buffer).error().is(base::kEOF));
  // The closed listener no longer takes connections.
  auto late = TcpConn::dial(pair.listener->localAddress(), 2s);
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().is(base::kConnectionRefused)) << late.error().text();
}

// The deadline covers the whole writeAll: the bytes that do fit in the buffers at the start don't
// extend it.
TEST(TcpTest, WriteDeadlineEndsAWriteThePeerNeverReads) {
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client);
  pair.client->setWriteDeadline(base::net::deadlineAfter(100ms));
  const std::string huge(64 << 20, 'x');  // far more than both socket buffers
  auto written = pair.client->writeAll(huge);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().is(base::net::kErrTimeout)) << written.error().text();
}

TEST(TcpTest, WriteSomeTakesWhatTheSocketHasRoomForWithoutWaiting) {
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client && pair.server);
  // value_or(0) turns an error into a plain mismatch. An idle connection has room for three bytes,
  // so all of them must go.
  EXPECT_EQ(base::net::writeSome(*pair.client, std::span(reinterpret_cast<const uint8_t*>("abc"), 3)).value_or(0), 3u);

  // Far more than both socket buffers, to a peer that does not read: part goes, at once.
  std::vector<uint8_t> huge(64 << 20);
  // A plain i * 131 would repeat every 256 bytes. Adding i >> 13 shifts the pattern by one every
  // 8192 bytes: byte 0 is 0 and byte 8192 is 1, so a block that lands in the wrong place shows up.
  for (size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<uint8_t>(i * 131 + (i >> 13));
  const auto start = std::chrono::steady_clock::now();
  auto first = base::net::writeSome(*pair.client, huge);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_GT(*first, 0u);
  EXPECT_LT(*first, huge.size());
  // Continues right after the part that was taken. Taking nothing is a success with 0, not an
  // error, so only the upper bound is checked.
  auto second = base::net::writeSome(*pair.client, std::span(huge).subspan(*first));
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_LT(*second, huge.size() - *first) << "a full socket takes what it has room for, if anything";
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt) << "it never waits for room";

  // What went arrives whole and in order behind the first bytes.
  pair.server->setReadDeadline(base::net::deadlineAfter(30s));
  std::vector<uint8_t> received(3 + *first + *second);
  ASSERT_TRUE(pair.server->readFull(received).has_value());
  EXPECT_EQ(std::string(received.begin(), received.begin() + 3), "abc");
  // Comparing with the start of huge proves that the second call's bytes follow the first call's
  // with no gap or repeat.
  EXPECT_TRUE(std::equal(received.begin() + 3, received.end(), huge.begin()));

  (void)pair.client->close();
  auto closed = base::net::writeSome(*pair.client, huge);
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().is(base::net::kErrClosed)) << closed.error().text();
}

TEST(TcpTest, LargeWriteAllRoundTrip) {
  for (const Family family : {Family::IPv4, Family::IPv6}) {
    // A machine without IPv6 loopback skips that round and still runs the IPv4 one.
    if (family == Family::IPv6 && !ipv6LoopbackWorks()) continue;
    SCOPED_TRACE(family == Family::IPv4 ? "ipv4" : "ipv6");
    Pair pair = connectedPair(family);
    ASSERT_TRUE(pair.client && pair.server);
    std::vector<uint8_t> sent(8 << 20);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 131 + (i >> 13));
    // Both deadlines are set before the writer starts. If the read fails and the test returns
    // early, the future's destructor waits for the writer, and the write deadline limits that
    // wait.
    pair.client->setWriteDeadline(base::net::deadlineAfter(60s));
    pair.server->setReadDeadline(base::net::deadlineAfter(60s));
    // Writing needs its own thread: 8 MiB may not fit in the socket buffers, and then writeAll
    // can't finish until the other side reads.
    auto writer = std::async(std::launch::async, [&] { return pair.client->writeAll(sent); });
    std::vector<uint8_t> received(sent.size());
    auto read = pair.server->readFull(received);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    auto written = writer.get();
    ASSERT_TRUE(written.has_value()) << written.error().text();
    EXPECT_TRUE(received == sent);
  }
}

// Waits (bounded) until an operation of the direction blocks in the socket core.
bool waitUntilBlocked(TcpConn& conn, base::net::SocketCore::Direction direction) {
  // Polls the core's count of waiting operations every millisecond. That confirms the other thread
  // is really blocked, which a fixed sleep can't; false after kPrompt keeps a broken test from
  // hanging.
  const auto until = std::chrono::steady_clock::now() + kPrompt;
  while (conn.core().waiting(direction) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TcpTest, DeadlineChangesWakeOnlyAWaitingOperation) {
  using Direction = base::net::SocketCore::Direction;
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client);
  base::net::SocketCore& core = pair.client->core();

  // Nobody waits: setting, moving and clearing deadlines writes no wake-up, in either direction
  // (a connection that sets a write deadline before every message pays no system call for it).
  const uint64_t readWakes = core.wakesSent(Direction::Read);
  // The counters are compared with their values at this point, so any wake-ups sent earlier don't
  // matter.
  const uint64_t writeWakes = core.wakesSent(Direction::Write);
  for (int i = 0; i < 100; ++i) {
    // Sets both directions, and the next line clears the write side again, so each round goes
    // through setting and clearing while no operation waits.
    pair.client->setDeadline(base::net::deadlineAfter(30s));
    pair.client->setWriteDeadline(base::net::kNoDeadline);
    ASSERT_TRUE(pair.client->writeAll("x").has_value());
  }
  EXPECT_EQ(core.wakesSent(Direction::Read), readWakes);
  EXPECT_EQ(core.wakesSent(Direction::Write), writeWakes);

  // A blocked read is woken by a change that is not yet due, and waits for the new deadline
  // instead of the old one (an hour away).
  pair.client->setReadDeadline(base::net::deadlineAfter(1h));
  auto blocked = std::async(std::launch::async, [&] {
    uint8_t buffer[16];
    return pair.client->read(buffer);
  });
  ASSERT_TRUE(waitUntilBlocked(*pair.client, Direction::Read));
  pair.client->setReadDeadline(base::net::deadlineAfter(50ms));
  // The count must have risen by the time the setter returns, since it is the setter that sends
  // the wake-up.
  EXPECT_GT(core.wakesSent(Direction::Read), readWakes);
  ASSERT_EQ(blocked.wait_for(kPrompt), std::future_status::ready);
  auto read = blocked.get();
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().is(base::net::kErrTimeout)) << read.error().text();
  // The operation must leave the waiting count when it ends; a count left above zero would make
  // later deadline changes look as if someone waited.
  EXPECT_EQ(core.waiting(Direction::Read), 0);
}

TEST(TcpTest, GatheredWritesArriveWholeThroughPartialSends) {
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client && pair.server);
  // A small send buffer: every sendmsg takes only part of the pieces, often ending inside one.
  // (Only the sender's: a receive buffer shrunk under a live connection makes loopback drop
  // segments and wait for retransmissions.)
  ASSERT_TRUE(base::net::setSocketOption(pair.client->core().fd(), SOL_SOCKET, SO_SNDBUF, 4096, "SO_SNDBUF"));
  // 3 MiB is hundreds of times the requested send buffer, so the write can't finish in a few
  // sends.
  std::vector<uint8_t> payload(3 << 20);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  const std::string header = "head";
  const std::string tail = "T";
  // The empty second piece must be passed over without ending the write or disturbing the order.
  const std::span<const uint8_t> pieces[] = {
      {reinterpret_cast<const uint8_t*>(header.data()), header.size()}, {}, payload,
      {reinterpret_cast<const uint8_t*>(tail.data()), tail.size()}};
  std::vector<uint8_t> expected(header.begin(), header.end());
  expected.insert(expected.end(), payload.begin(), payload.end());
  expected.insert(expected.end(), tail.begin(), tail.end());

  pair.client->setWriteDeadline(base::net::deadlineAfter(60s));
  pair.server->setReadDeadline(base::net::deadlineAfter(60s));
  auto writer = std::async(std::launch::async, [&] { return pair.client->writeAll(pieces); });
  std::vector<uint8_t> received(expected.size());
  // Read in small, odd bites so that the writer keeps finding the buffer nearly full.
  size_t done = 0;
  while (done < received.size()) {
    // The last bite is shortened so that the span stays inside received.
    const size_t bite = std::min<size_t>(1021, received.size() - done);
    auto got = pair.server->read(std::span<uint8_t>(received).subspan(done, bite));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // A read may return fewer bytes than asked for, so progress follows the returned count and not
    // the bite.
    done += *got;
  }
  auto written = writer.get();
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_TRUE(received == expected);
}

// Plays the kernel's part without a socket, so that each possible cut can be chosen. After every
// call advance() must move the slices on by exactly what was taken, whether that ends inside a
// piece or between two.
TEST(TcpTest, IoSlicesResumeWhereAPartialSendStopped) {
  const std::string a = "head";
  const std::string b = "0123456789";
  const std::string c = "x";
  // The spans only point into the strings, which therefore have to outlive the pieces.
  const auto bytesOf = [](const std::string& text) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  const std::span<const uint8_t> pieces[] = {bytesOf(a), {}, bytesOf(b), {}, bytesOf(c)};
  // A kernel that takes at most `take` bytes per call, cutting pieces anywhere.
  for (const size_t take : {1u, 2u, 3u, 4u, 5u, 10u, 14u, 15u, 100u}) {
    SCOPED_TRACE(take);
    base::net::IoSlices slices(pieces);
    ASSERT_TRUE(slices.fits());
    std::string sent;
    // One byte at a time needs 15 calls, so the limit of 100 is reached only if advance() makes no
    // progress.
    for (int calls = 0; !slices.done() && calls < 100; ++calls) {
      const msghdr message = slices.message();
      size_t room = take;
      size_t took = 0;
      // Takes bytes from the offered pieces in order until the room is used up, as a partial send
      // does.
      for (size_t i = 0; i < message.msg_iovlen && room > 0; ++i) {
        const size_t n = std::min(room, message.msg_iov[i].iov_len);
        ASSERT_GT(n, 0u) << "an empty slice was offered";
        sent.append(static_cast<const char*>(message.msg_iov[i].iov_base), n);
        room -= n;
        took += n;
      }
      slices.advance(took);
      EXPECT_EQ(slices.left(), a.size() + b.size() + c.size() - sent.size());
    }
    EXPECT_TRUE(slices.done());
    EXPECT_EQ(sent, a + b + c);
  }

  // One piece over the limit must be reported as not fitting, and writeAll must return an error
  // for it instead of sending a part.
  std::vector<std::span<const uint8_t>> tooMany(base::net::IoSlices::kMaxPieces + 1, bytesOf(c));
  EXPECT_FALSE(base::net::IoSlices(tooMany).fits());
  Pair pair = connectedPair();
  ASSERT_TRUE(pair.client);
  EXPECT_FALSE(pair.client->writeAll(std::span<const std::span<const uint8_t>>(tooMany)).has_value());
}

TEST(TcpTest, DialAndCloseCyclesLeakNoDescriptors) {
  auto listener = TcpListener::listen(Address::loopback(Family::IPv4));
  ASSERT_TRUE(listener.has_value());
  // Counted with the listener already open, so its descriptor is in both totals.
  const size_t before = openDescriptors();
  ASSERT_GT(before, 0u);
  for (int cycle = 0; cycle < 50; ++cycle) {
    auto client = TcpConn::dial((*listener)->localAddress(), 5s);
    ASSERT_TRUE(client.has_value()) << client.error().text();
    auto server = (*listener)->accept();
    ASSERT_TRUE(server.has_value()) << server.error().text();
    // The client is closed by hand, while the server end is left to its destructor at the end of
    // the round, so both ways of releasing a socket are covered.
    ASSERT_TRUE((*client)->close().has_value());
  }
  auto refused = TcpConn::dial(closedPort(), 5s);  // a failed dial frees its socket too
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
