/*
 * Runs the viewer's link handshake against hosts scripted by the tests, mostly over an in-memory
 * pipe and once over a local WebSocket server. In a good exchange the viewer sends 'A', reads 'B',
 * sends its confirmation 'a' and reads 'b'; an upgrade puts a 'U' frame in front. playHost plays
 * the other side on a second thread, because the handshake call blocks until it is answered, and
 * returns what it saw in a HostSeen that the test compares with the link. The remaining tests
 * cover malformed answers, a wrong key, silence, a relay notice and missing upgrade credentials.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/net/deadline.h"
#include "base/net/errors.h"
#include "link_fixture.h"
#include "viewerapp/session/link_handshake.h"
#include "vtransport/ws_transport.h"
#include "ws/dialer.h"
#include "wstest/raw_frames.h"
#include "wstest/server.h"

using namespace std::chrono_literals;

namespace viewerapp {
namespace {

using testing_support::bytes;
using vtransport::MemoryTransport;

constexpr auto kHostPatience = 10s;  // a scripted host gives up after this, so no test hangs

// Every frame starts with a channel byte and a kind byte, so a payload begins at offset 2;
// playHost strips the same two bytes with subspan(2).
std::vector<uint8_t> hsFrameBytes(uint8_t channel, uint8_t kind, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out{channel, kind};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The host's half, played by hand with the key agreement itself.
struct HostSeen {
  std::vector<char> kinds;        // kind letters of the frames the host read
  std::string presented;          // the payload of a 'U' frame
  std::string fingerprint;        // the host's fingerprint after a good exchange
  // Filled in only after the viewer's confirmation has verified, so an empty value means the
  // exchange stopped early. Tests check it before they dereference it.
  std::optional<e2e::Key> secret;
};

// Each early return hands back what was gathered so far, so a test can tell from `kinds` how far
// the viewer got. The deadline set first bounds the reads, which also lets the future of a failed
// test finish.
HostSeen playHost(MemoryTransport& end, const std::string& password) {
  HostSeen seen;
  (void)end.SetReadDeadline(base::net::deadlineAfter(kHostPatience));
  auto first = end.ReadMsg();
  // Two bytes are the least that makes a header; without this check the kind lookup and the later
  // subspan(2) would run past a short frame.
  if (!first || first->size() < 2) return seen;
  seen.kinds.push_back(static_cast<char>((*first)[1]));
  // The upgrade frame is optional and gets no reply: its payload is kept and the next frame is
  // read as the 'A' that an ordinary exchange starts with.
  if ((*first)[1] == 'U') {
    seen.presented.assign(first->begin() + 2, first->end());
    first = end.ReadMsg();
    if (!first || first->size() < 2) return seen;
    seen.kinds.push_back(static_cast<char>((*first)[1]));
  }
  auto party = e2e::New(e2e::Role::Host, password, e2e::asBytes(e2e::kKeySalt));
  auto session = party->Derive(std::span<const uint8_t>(*first).subspan(2));
  if (!session) return seen;
  (void)end.WriteMsg(hsFrameBytes(0, 'B', party->Message()));
  auto confirm = end.ReadMsg();
  if (!confirm || confirm->size() < 2) return seen;
  seen.kinds.push_back(static_cast<char>((*confirm)[1]));
  (void)end.WriteMsg(hsFrameBytes(0, 'b', session->Confirmation()));
  // The check comes after 'b' was written, so with differing keys the viewer still receives a
  // confirmation to reject instead of waiting for its timeout.
  if (!session->Verify(std::span<const uint8_t>(*confirm).subspan(2))) return seen;
  seen.fingerprint = session->Fingerprint();
  seen.secret = session->UpgradeSecret();
  return seen;
}

std::string lowerHex(std::span<const uint8_t> data) {
  std::string out;
  // Two hex digits and the terminating zero that snprintf writes; the value 7 becomes "07", so
  // each byte gives exactly two characters.
  char digits[3];
  for (uint8_t b : data) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

TEST(LinkHandshake, KeysBothDirectionsWithTheSharedKey) {
  auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
  auto link = client::make(viewerEnd);
  // The lambda holds its own copy of the shared pointer, so the host's end lives as long as the
  // thread uses it. If an assertion leaves the test early, the future's destructor waits for
  // playHost, which the read deadline keeps finite.
  auto host = std::async(std::launch::async, [end = hostEnd] { return playHost(*end, "739512"); });
  ASSERT_TRUE(link->handshakeE2E("739512"));
  const HostSeen seen = host.get();
  EXPECT_EQ(seen.kinds, (std::vector<char>{'A', 'a'}));
  EXPECT_TRUE(link->keyed());
  EXPECT_EQ(link->e2eFingerprint(), seen.fingerprint);
  EXPECT_EQ(link->e2eFingerprint().size(), 9u);
  ASSERT_TRUE(seen.secret);
  // The host holds the secret as an e2e::Key and the link returns a vector, so the key is copied
  // into a vector before the two are compared.
  EXPECT_EQ(link->upgradeSecret(), std::vector<uint8_t>(seen.secret->begin(), seen.secret->end()));
  // The read deadline of the exchange does not outlive it.
  EXPECT_FALSE(viewerEnd->readDeadline().has_value());
  // Frames 'A' and 'a' went out plain on channel 0: 2 + 65 and 2 + 32 bytes.
  const auto written = viewerEnd->written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].size(), 67u);
  EXPECT_EQ(written[1].size(), 34u);
}

TEST(LinkHandshake, BadAnswersEndTheExchange) {
  struct Case {
    const char* name;
    std::function<void(MemoryTransport&)> host;  // runs after the viewer's 'A' was read
    std::string error;
  };
  // It has the 65-byte length of a real point, so the cases with a wrong channel or kind fail on
  // their header alone, and the one with a correct header gets as far as the point check.
  const std::vector<uint8_t> point(65, 4);
  const std::vector<Case> cases = {
      {"an answer on channel 1", [&](MemoryTransport& end) { (void)end.WriteMsg(hsFrameBytes(1, 'B', point)); },
       "e2e: malformed handshake frame (host may not support encryption)"},
      {"an answer of one byte", [](MemoryTransport& end) { (void)end.WriteMsg(std::vector<uint8_t>{0}); },
       "e2e: malformed handshake frame (host may not support encryption)"},
      {"an empty answer", [](MemoryTransport& end) { (void)end.WriteMsg(std::vector<uint8_t>{}); },
       "e2e: malformed handshake frame (host may not support encryption)"},
      {"another kind", [&](MemoryTransport& end) { (void)end.WriteMsg(hsFrameBytes(0, 'x', point)); },
       "e2e: expected B, got 'x'"},
      {"an unprintable kind", [&](MemoryTransport& end) { (void)end.WriteMsg(hsFrameBytes(0, 0x01, point)); },
       "e2e: expected B, got '\\x01'"},
      {"a point that is not on the curve", [&](MemoryTransport& end) { (void)end.WriteMsg(hsFrameBytes(0, 'B', point)); },
       "e2e: invalid peer point"},
      {"a good point, then another kind",
       [](MemoryTransport& end) {
         // A real party is needed here: the viewer has to accept 'B' and send its 'a' before it
         // looks at a second answer. The 32 bytes after 'z' match the length of a confirmation,
         // leaving the kind as the only thing wrong with the header.
         auto party = e2e::New(e2e::Role::Host, "739512", e2e::asBytes(e2e::kKeySalt));
         (void)end.WriteMsg(hsFrameBytes(0, 'B', party->Message()));
         (void)end.ReadMsg();
         (void)end.WriteMsg(hsFrameBytes(0, 'z', std::vector<uint8_t>(32)));
       },
       "e2e: expected b, got 'z'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
    auto link = client::make(viewerEnd);
    std::thread host([&c, end = hostEnd] {
      (void)end->SetReadDeadline(base::net::deadlineAfter(kHostPatience));
      // The case's script runs only once the viewer's 'A' has arrived, so its answer is a reply
      // and not something already waiting in the pipe.
      if (end->ReadMsg()) c.host(*end);
    });
    auto result = link->handshakeE2E("739512");
    // Joined before the assertions, since ASSERT_FALSE returns from the test and destroying a
    // joinable std::thread terminates the program. The thread also refers to `c`, which must
    // outlive it.
    host.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_FALSE(link->keyed());
    EXPECT_FALSE(viewerEnd->readDeadline().has_value());
  }
}

TEST(LinkHandshake, AWrongKeyFailsOnlyAfterTheConfirmationWasSent) {
  auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
  auto link = client::make(viewerEnd);
  auto host = std::async(std::launch::async, [end = hostEnd] { return playHost(*end, "111111"); });
  auto result = link->handshakeE2E("222222");
  const HostSeen seen = host.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(e2e::kConfirmationFailed));
  EXPECT_EQ(result.error().text(), "e2e: key confirmation failed (wrong key or tampering)");
  // The 'a' in this list proves that the viewer sent its confirmation before it found the
  // mismatch.
  EXPECT_EQ(seen.kinds, (std::vector<char>{'A', 'a'}));
  EXPECT_FALSE(link->keyed());
  EXPECT_TRUE(link->e2eFingerprint().empty());
}

TEST(LinkHandshake, AHostThatNeverAnswersFailsAfterFifteenSeconds) {
  base::ScaledClock clock(20);  // 15 s pass in 750 ms
  auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
  auto link = client::make(viewerEnd, {.clock = &clock});
  // Both readings come from the scaled clock, so the difference is in scaled time and can be
  // compared with 15 s although only about 750 ms really pass. hostEnd stays in scope and silent
  // meanwhile.
  const base::SteadyTime started = clock.now();
  auto result = link->handshakeE2E("739512");
  const base::Duration waited = clock.now() - started;
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(base::net::kErrTimeout)) << result.error().text();
  EXPECT_GE(waited, 15s);
  EXPECT_FALSE(viewerEnd->readDeadline().has_value());
}

// The relay sends two text notices after 'A'. The first, "peer-moved", must not be taken for the
// host's answer or end the exchange; the second must end it with its own error, not a
// malformed-frame one.
TEST(LinkHandshake, TheRelaySayingTheHostWentOfflineEndsTheExchange) {
  auto server = wstest::Server::start([](wstest::Peer& peer) {
    auto request = peer.readRequest();
    if (!request || !peer.acceptUpgrade(*request)) return;
    (void)peer.readFrame();  // the viewer's 'A'
    (void)peer.writeRaw(wstest::serverFrame(ws::kText, R"({"type":"peer-moved"})"));
    (void)peer.writeRaw(wstest::serverFrame(ws::kText, R"({"type":"host-offline"})"));
    peer.waitForEnd();
  });
  ASSERT_TRUE(server) << server.error().text();
  ws::Dialer dialer;
  dialer.HandshakeTimeout = 10s;
  auto conn = dialer.Dial((*server)->url("/relay"));
  ASSERT_TRUE(conn) << conn.error().text();
  std::shared_ptr<ws::Conn> shared = std::move(*conn);
  auto link = client::make(std::make_shared<vtransport::WS>(shared));
  auto result = link->handshakeE2E("739512");
  // Closed before the assertions, so the connection is not left open for the server's script when
  // one of them fails.
  link->close();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(vtransport::kHostOffline));
  EXPECT_EQ(result.error().text(), "host went offline");
}

TEST(LinkHandshake, UpgradePresentsTheFingerprintAndKeysWithTheSecretInHex) {
  // A first link, keyed normally, is the live one.
  auto [liveViewer, liveHost] = vtransport::memoryPipe();
  auto live = client::make(liveViewer);
  auto liveHostSeen = std::async(std::launch::async, [end = liveHost] { return playHost(*end, "739512"); });
  ASSERT_TRUE(live->handshakeE2E("739512"));
  ASSERT_TRUE(liveHostSeen.get().secret);
  const std::vector<uint8_t> secret = live->upgradeSecret();
  const std::string fingerprint = live->e2eFingerprint();

  // The new link: the host keys it with the live link's secret as 64 lower-case hex digits.
  auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
  auto next = client::make(viewerEnd);
  // The viewer is given the raw secret while the host needs the password derived from it. 32 bytes
  // give 64 digits, and the exchange succeeds only if handshakeUpgrade arrives at the same text,
  // letter case included.
  const std::string password = lowerHex(secret);
  ASSERT_EQ(password.size(), 64u);
  auto host = std::async(std::launch::async, [end = hostEnd, password] { return playHost(*end, password); });
  ASSERT_TRUE(next->handshakeUpgrade(secret, fingerprint));
  const HostSeen seen = host.get();
  EXPECT_EQ(seen.kinds, (std::vector<char>{'U', 'A', 'a'}));
  EXPECT_EQ(seen.presented, fingerprint);
  // The first frame written is 'U': two header bytes and the nine characters of the fingerprint.
  EXPECT_EQ(viewerEnd->written().front().size(), 2u + 9u);
  EXPECT_TRUE(next->keyed());
  EXPECT_EQ(next->e2eFingerprint(), seen.fingerprint);
  // The upgraded link ends up with a fingerprint and secret of its own; the live link's values
  // only authenticate the exchange and are not carried over.
  EXPECT_NE(next->e2eFingerprint(), fingerprint);
  EXPECT_NE(next->upgradeSecret(), secret);
}

TEST(LinkHandshake, UpgradeWithoutACredentialSendsNothing) {
  const std::vector<uint8_t> secret(32, 7);
  const struct {
    const char* name;
    std::vector<uint8_t> secret;
    std::string fingerprint;
  } cases[] = {{"no secret", {}, "1a2b-3c4d"}, {"no fingerprint", secret, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
    auto link = client::make(viewerEnd);
    // No host thread is started: the call has to refuse before its first write, so there is
    // nothing to answer.
    auto result = link->handshakeUpgrade(c.secret, c.fingerprint);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(kNoUpgradeCredential));
    EXPECT_EQ(result.error().text(), "e2e: upgrade has no session credential to present");
    EXPECT_TRUE(viewerEnd->written().empty());
  }
}

}  // namespace
}  // namespace viewerapp
