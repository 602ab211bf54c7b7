// The viewer's session link against the fake remote host over loopback: the real WebSocket, the
// real exchange on both ends, sealed traffic each way.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/queue.h"
#include "fakehost/fake_host.h"
#include "support/link_dial.h"

using namespace std::chrono_literals;

namespace viewerapp {
namespace {

constexpr auto kWait = 10s;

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

}  // namespace
}  // namespace viewerapp
