// The fake host's tunnel relay towards the viewer: the streams' messages take turns on the link
// (each stream has at most one data message waiting, so a busy stream never pushes another's
// back), and each stream's close comes behind all of its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/net/address.h"
#include "base/net/tcp.h"
#include "fakehost/tunnel_relay.h"
#include "support/eventually.h"

using namespace std::chrono_literals;

namespace fakehost {
namespace {

constexpr size_t kChunk = 32 * 1024;
constexpr auto kWaitLimit = 10s;

// A target on loopback that sends `bytes` (byte i of stream s is s + i) to the one connection it
// takes, then closes it.
class SendingTarget {
 public:
  SendingTarget(uint8_t seed, size_t bytes) {
    auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
    if (!listener) return;
    listener_ = std::move(*listener);
    thread_ = std::thread([this, seed, bytes] {
      auto conn = listener_->accept();
      if (!conn) return;
      std::vector<uint8_t> data(bytes);
      for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(seed + i);
      (void)(*conn)->writeAll(data);
      (void)(*conn)->close();
    });
  }
  ~SendingTarget() {
    if (listener_) (void)listener_->close();
    if (thread_.joinable()) thread_.join();
  }
  std::string address() const { return listener_ ? listener_->localAddress().toString() : ""; }

 private:
  std::unique_ptr<base::net::TcpListener> listener_;
  std::thread thread_;
};

struct Sent {
  uint32_t id;
  uint8_t letter;
  std::vector<uint8_t> payload;
};

// The link towards the viewer: records each message and, while closed, holds the sender in its
// send as a link the viewer does not read would.
class GatedLink {
 public:
  base::Status send(std::span<const uint8_t> header, std::span<const uint8_t> payload) {
    std::unique_lock lock(mu_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --held_;
    const uint32_t id = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
    sent_.push_back({id, header[4], std::vector<uint8_t>(payload.begin(), payload.end())});
    changed_.notify_all();
    return base::ok();
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `done(sent)` holds; false after kWaitLimit.
  template <class Done>
  bool waitFor(Done done) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return done(sent_); });
  }
  std::vector<Sent> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Sends waiting for the link to open.
  int held() {
    std::lock_guard lock(mu_);
    return held_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = false;
  int held_ = 0;
  std::vector<Sent> sent_;
};

TEST(TunnelRelayTest, StreamsTakeTurnsAndEachCloseComesBehindItsBytes) {
  const size_t bigBytes = 16 * kChunk;  // far more than one message
  const size_t smallBytes = 2 * kChunk;
  SendingTarget big(1, bigBytes);
  SendingTarget small(101, smallBytes);
  ASSERT_FALSE(big.address().empty());
  ASSERT_FALSE(small.address().empty());

  GatedLink link;
  TunnelOptions options;
  options.relay = true;
  TunnelRelay relay(
      options, [&](auto header, auto payload) { return link.send(header, payload); }, [](std::string, std::string) {});
  const std::string bigTarget = big.address();
  const std::string smallTarget = small.address();

  // The busy stream opens first and, the link being held, queues its first data behind its answer.
  relay.onTunnel(tunnelMessage(1, 'o', std::span(reinterpret_cast<const uint8_t*>(bigTarget.data()), bigTarget.size())));
  ASSERT_TRUE(testsupport::eventually([&] { return link.held() == 1 && relay.queuedMessages() == 1; }, kWaitLimit))
      << "stream 1's answer should be held in the send and its first data queued";
  relay.onTunnel(
      tunnelMessage(2, 'o', std::span(reinterpret_cast<const uint8_t*>(smallTarget.data()), smallTarget.size())));
  ASSERT_TRUE(testsupport::eventually([&] { return relay.queuedMessages() == 3; }, kWaitLimit)) << "stream 2 queued no answer and data";
  link.open();

  ASSERT_TRUE(link.waitFor([](const std::vector<Sent>& sent) {
    int closes = 0;
    for (const Sent& message : sent) closes += message.letter == 'c';
    return closes == 2;
  })) << "both streams should have ended";
  const std::vector<Sent> sent = link.sent();

  // Stream 1 read on while its first data waited, but its next data went behind stream 2's.
  ASSERT_GE(sent.size(), 4u);
  const std::vector<std::pair<uint32_t, uint8_t>> expectedStart = {{1, 'a'}, {1, 'd'}, {2, 'a'}, {2, 'd'}};
  for (size_t i = 0; i < expectedStart.size(); ++i) {
    EXPECT_EQ(sent[i].id, expectedStart[i].first) << "message " << i;
    EXPECT_EQ(sent[i].letter, expectedStart[i].second) << "message " << i;
  }
  // Every byte once and in order, then the close.
  std::map<uint32_t, std::vector<uint8_t>> bytes;
  std::map<uint32_t, bool> closed;
  for (const Sent& message : sent) {
    if (message.letter == 'a') {
      EXPECT_EQ(message.payload, std::vector<uint8_t>{0}) << "stream " << message.id;
    } else if (message.letter == 'd') {
      EXPECT_FALSE(closed[message.id]) << "data after the close of stream " << message.id;
      bytes[message.id].insert(bytes[message.id].end(), message.payload.begin(), message.payload.end());
    } else if (message.letter == 'c') {
      closed[message.id] = true;
    }
  }
  const std::map<uint32_t, std::pair<uint8_t, size_t>> expected = {{1, {1, bigBytes}}, {2, {101, smallBytes}}};
  for (const auto& [id, seedAndSize] : expected) {
    ASSERT_EQ(bytes[id].size(), seedAndSize.second) << "stream " << id;
    bool inOrder = true;
    for (size_t i = 0; i < bytes[id].size() && inOrder; ++i) inOrder = bytes[id][i] == uint8_t(seedAndSize.first + i);
    EXPECT_TRUE(inOrder) << "stream " << id;
  }
  relay.stop();
}

// A host that claims every stream: each open is answered 0 at once without dialling anything,
// a second open of a live id is not answered again, data for a claimed stream is counted, and a
// close ends the stream (the log says so).
TEST(TunnelRelayTest, AClaimingHostOpensEveryStreamWithoutDialling) {
  GatedLink link;
  link.open();
  std::vector<std::string> events;
  std::mutex eventsMu;
  TunnelOptions options;
  options.relay = true;
  options.answer = TunnelAnswer::Claim;
  TunnelRelay relay(
      options, [&](auto header, auto payload) { return link.send(header, payload); },
      [&](std::string event, std::string) {
        std::lock_guard lock(eventsMu);
        events.push_back(std::move(event));
      });
  const std::string nowhere = "127.0.0.1:1";  // nothing listens there: a dial would fail
  for (uint32_t id = 1; id <= 3; ++id)
    relay.onTunnel(tunnelMessage(id, 'o', std::span(reinterpret_cast<const uint8_t*>(nowhere.data()), nowhere.size())));
  relay.onTunnel(tunnelMessage(2, 'o', std::span(reinterpret_cast<const uint8_t*>(nowhere.data()), nowhere.size())));
  ASSERT_TRUE(link.waitFor([](const std::vector<Sent>& sent) { return sent.size() >= 3; }));
  EXPECT_EQ(relay.claimedStreams(), 3u);

  const std::vector<uint8_t> bytes(1000, 'x');
  relay.onTunnel(tunnelMessage(2, 'd', bytes));
  relay.onTunnel(tunnelMessage(9, 'd', bytes));  // no such stream: not counted
  EXPECT_EQ(relay.claimedBytes(), 1000u);
  relay.onTunnel(tunnelMessage(2, 'c'));
  EXPECT_EQ(relay.claimedStreams(), 2u);
  relay.stop();

  const std::vector<Sent> sent = link.sent();
  ASSERT_EQ(sent.size(), 3u) << "one answer per stream, the repeated open unanswered";
  for (uint32_t id = 1; id <= 3; ++id) {
    EXPECT_EQ(sent[id - 1].id, id);
    EXPECT_EQ(sent[id - 1].letter, 'a');
    EXPECT_EQ(sent[id - 1].payload, std::vector<uint8_t>{0});
  }
  std::lock_guard lock(eventsMu);
  EXPECT_EQ(std::count(events.begin(), events.end(), "tunnel claimed"), 3);
  EXPECT_EQ(std::count(events.begin(), events.end(), "tunnel closed"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "tunnel refused"), 0);
}

}  // namespace
}  // namespace fakehost
