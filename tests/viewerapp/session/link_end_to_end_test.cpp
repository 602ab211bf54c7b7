// The viewer's session link against the fake remote host over loopback: the real WebSocket, the
// real exchange on both ends, sealed traffic each way.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/queue.h"
#include "fakehost/fake_host.h"
#include "support/link_dial.h"

using namespace std::chrono_literals;

namespace viewerapp {
namespace {

constexpr auto kWait = 10s;

ByteView bytes(const std::string& text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

TEST(LinkEndToEnd, ASealedControlMessageReachesTheHostAndItsAnswerComesBack) {
  fakehost::Options options;
  options.key = "246810";
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  auto link = testsupport::dialFakeHost(**host);
  ASSERT_TRUE(link) << link.error().text();
  ASSERT_TRUE((*link)->handshakeE2E("246810"));

  base::BoundedQueue<wire::Msg> received(8);
  base::BoundedQueue<base::Error> closed(1);
  linkCallbacks callbacks;
  callbacks.onCtrl = [&](const wire::Msg& msg) { received.tryPush(msg); };
  callbacks.onClose = [&](const base::Error& error) { closed.tryPush(error); };
  (*link)->setCallbacks(callbacks);
  std::thread reader([l = *link] { l->run(); });

  wire::Msg info;
  info.Kind = "viewerinfo";
  info.Version = "3.0.35";
  info.Platform = "darwin";
  info.Codecs = {"h264", "jpeg"};
  ASSERT_TRUE((*link)->sendCtrl(info));

  auto seen = (*host)->log().waitFor(fakehost::isInbound("viewerinfo"), kWait);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->channel, 2);
  EXPECT_EQ(seen->msg, info);
  EXPECT_EQ(seen->session, 1u);

  auto answer = received.popFor(kWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Kind, "consent");
  EXPECT_EQ(answer->State, "accepted");
  auto session = (*host)->latestSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->fingerprint(), (*link)->e2eFingerprint());

  (*link)->close();
  reader.join();
  EXPECT_TRUE(closed.tryPop());
  EXPECT_TRUE((*host)->log().waitFor(fakehost::isEvent("closed"), kWait));
}

TEST(LinkEndToEnd, AWrongKeyFailsAtBothEndsAndNothingElseIsExchanged) {
  fakehost::Options options;
  options.key = "246810";
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  auto link = testsupport::dialFakeHost(**host);
  ASSERT_TRUE(link) << link.error().text();

  auto result = (*link)->handshakeE2E("135791");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(e2e::kConfirmationFailed));
  EXPECT_FALSE((*link)->keyed());
  (*link)->close();

  auto failed = (*host)->log().waitFor(fakehost::isEvent("handshake failed"), kWait);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->detail, "e2e: key confirmation failed (wrong key or tampering)");
  // Neither side sent a single sealed message.
  EXPECT_EQ((*host)->log().count([](const fakehost::LogEntry& e) { return e.direction != fakehost::Direction::Event; }),
            0u);
  EXPECT_EQ((*host)->inbound(), 0u);
  EXPECT_EQ((*link)->bytesOut(), 2u + 65u + 2u + 32u);  // 'A' and 'a' only
}

// Each side's send buffer is shared by every task that sends on the link, and the read side
// opens messages where they lie: writers racing each other both ways must still deliver every
// payload whole, each one sealed, masked (viewer to host) and opened exactly once.
TEST(LinkEndToEnd, ConcurrentSendersBothWaysDeliverEveryPayloadWhole) {
  constexpr int kViewerSenders = 3;
  constexpr int kHostSenders = 2;
  constexpr int kEach = 20;
  const size_t sizes[] = {0, 1, 100, 4096, 70'000, 131'072};
  const auto sizeOf = [&](int i) { return sizes[static_cast<size_t>(i) % std::size(sizes)]; };

  std::mutex mutex;
  std::vector<std::string> atHost;    // guarded by mutex: file chunks, the 'b' tag stripped
  std::vector<std::string> atViewer;  // guarded by mutex: video payloads
  fakehost::Options options;
  options.key = "246810";
  options.logTraffic = false;
  options.onMessage = [&](fakehost::HostSession&, const fakehost::LogEntry& entry) {
    if (entry.channel != 3 || entry.payload.empty() || entry.payload[0] != 'b') return;
    std::lock_guard lock(mutex);
    atHost.emplace_back(entry.payload.begin() + 1, entry.payload.end());
  };
  auto host = fakehost::FakeHost::start(options);
  ASSERT_TRUE(host) << host.error().text();
  auto link = testsupport::dialFakeHost(**host);
  ASSERT_TRUE(link) << link.error().text();
  ASSERT_TRUE((*link)->handshakeE2E("246810"));
  linkCallbacks callbacks;
  callbacks.onFrame = [&](ByteView payload) {
    std::lock_guard lock(mutex);
    atViewer.emplace_back(payload.begin(), payload.end());
  };
  (*link)->setCallbacks(callbacks);
  std::thread reader([l = *link] { l->run(); });
  std::shared_ptr<fakehost::HostSession> session;
  for (int i = 0; i < 1000 && !(session && !session->fingerprint().empty()); ++i) {
    session = (*host)->latestSession();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(session);

  std::vector<std::thread> senders;
  for (int s = 0; s < kViewerSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        const std::string chunk(sizeOf(i + s), static_cast<char>('a' + s));
        EXPECT_TRUE((*link)->sendFileChunk(bytes(chunk)));
      }
    });
  }
  for (int s = 0; s < kHostSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        const std::string frame(sizeOf(i + s), static_cast<char>('A' + s));
        EXPECT_TRUE(session->sendVideo(bytes(frame)));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  const auto everything = [&] {
    std::lock_guard lock(mutex);
    return atHost.size() == kViewerSenders * kEach && atViewer.size() == kHostSenders * kEach;
  };
  for (int i = 0; i < 2000 && !everything(); ++i) std::this_thread::sleep_for(5ms);
  (*link)->close();
  reader.join();

  std::lock_guard lock(mutex);
  // Each sender's payloads in its own order, each of one letter and of the size it was sent with.
  const auto check = [&](const std::vector<std::string>& payloads, int senderCount, char first) {
    ASSERT_EQ(payloads.size(), static_cast<size_t>(senderCount * kEach));
    std::vector<int> next(static_cast<size_t>(senderCount), 0);
    for (const std::string& payload : payloads) {
      if (payload.empty()) continue;  // empty ones carry no letter; counted in the size above
      const int s = payload[0] - first;
      ASSERT_TRUE(s >= 0 && s < senderCount) << "a payload of unknown origin";
      EXPECT_EQ(payload.find_first_not_of(payload[0]), std::string::npos) << "bytes of two senders in one payload";
      int& i = next[static_cast<size_t>(s)];
      while (sizeOf(i + s) == 0) ++i;  // skip that sender's empty ones
      EXPECT_EQ(payload.size(), sizeOf(i + s)) << "sender " << s << " payload " << i;
      ++i;
    }
  };
  check(atHost, kViewerSenders, 'a');
  check(atViewer, kHostSenders, 'A');
}

}  // namespace
}  // namespace viewerapp
