// The session link over a punched path: a client keyed by the end-to-end exchange runs its
// channels over RUDP between two punched sessions on loopback, against a host side played by
// hand with the key agreement and the sealing.
#include <gtest/gtest.h>

#include <future>

#include "base/net/deadline.h"
#include "base/queue.h"
#include "e2e/e2e.h"
#include "punch/session.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/rudp_transport.h"
#include "wire/codec.h"

using namespace std::chrono_literals;
using base::net::Address;
using base::net::UdpSocket;

namespace viewerapp {
namespace {

constexpr auto kWait = 10s;

// Only an IP is given, so the tests learn the bound port from localAddress() afterwards.
std::shared_ptr<UdpSocket> bindOn(const char* ip) {
  return std::shared_ptr<UdpSocket>(UdpSocket::bind(Address::parseIp(ip).value()).value());
}

std::vector<uint8_t> frameOf(uint8_t channel, uint8_t kind, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out{channel, kind};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The host's half of the exchange (party B); returns its session keys.
std::optional<e2e::DirectionKeys> playHost(vtransport::Transport& end, const std::string& password) {
  (void)end.SetReadDeadline(base::net::deadlineAfter(kWait));
  auto first = end.ReadMsg();
  // Unlike a host that takes upgrades, this one accepts only 'A' as the opening frame. The size is
  // tested first because the kind is at index 1.
  if (!first || first->size() < 2 || (*first)[1] != 'A') return std::nullopt;
  auto party = e2e::New(e2e::Role::Host, password, e2e::asBytes(e2e::kKeySalt));
  auto session = party->Derive(std::span<const uint8_t>(*first).subspan(2));
  if (!session) return std::nullopt;
  if (!end.WriteMsg(frameOf(0, 'B', party->Message()))) return std::nullopt;
  auto confirm = end.ReadMsg();
  if (!confirm || confirm->size() < 2) return std::nullopt;
  if (!end.WriteMsg(frameOf(0, 'b', session->Confirmation()))) return std::nullopt;
  if (!session->Verify(std::span<const uint8_t>(*confirm).subspan(2))) return std::nullopt;
  (void)end.SetReadDeadline(base::net::kNoDeadline);
  // Keys are returned only after the viewer's confirmation verified. The read deadline has been
  // lifted by then, because the caller goes on using the same transport.
  return session->Keys();
}

TEST(LinkOverRudp, KeyedChannelsRunOverAPunchedPath) {
  // Both sockets are bound before either session is made, since each session is given the other
  // socket's address.
  auto viewerSocket = bindOn("127.0.0.2");
  auto hostSocket = bindOn("127.0.0.3");
  auto viewerConn = punch::NewSession(viewerSocket, hostSocket->localAddress(), {.quiet = [](std::string_view) {}});
  auto hostConn = punch::NewSession(hostSocket, viewerSocket->localAddress(), {.quiet = [](std::string_view) {}});
  ASSERT_TRUE(viewerConn && hostConn);
  auto hostEnd = std::make_shared<vtransport::RUDP>(*hostConn);
  auto link = client::make(std::make_shared<vtransport::RUDP>(*viewerConn), {.quiet = [](std::string_view) {}});

  auto host = std::async(std::launch::async, [&] { return playHost(*hostEnd, "739512"); });
  ASSERT_TRUE(link->handshakeE2E("739512"));
  // get() also ends the host thread's use of hostEnd, which the lambda captured by reference; from
  // here on only the test's own thread reads and writes it.
  auto keys = host.get();
  ASSERT_TRUE(keys);
  ASSERT_TRUE(link->keyed());

  // The queues carry results from the link's callbacks to the test's thread. The callbacks refer
  // to them by reference, so the reader must be joined before they go out of scope.
  base::BoundedQueue<wire::Msg> controls(8);
  base::BoundedQueue<std::vector<uint8_t>> frames(8);
  base::BoundedQueue<base::Error> closed(1);
  linkCallbacks callbacks;
  callbacks.onCtrl = [&](const wire::Msg& msg) { controls.tryPush(msg); };
  // The frame arrives as a view, so its bytes are copied into a vector that can outlast the
  // callback.
  callbacks.onFrame = [&](ByteView frame) { frames.tryPush({frame.begin(), frame.end()}); };
  callbacks.onClose = [&](const base::Error& error) { closed.tryPush(error); };
  link->setCallbacks(callbacks);
  std::thread reader([link] { link->run(); });

  // Viewer to host: a sealed control message on channel 2.
  wire::Msg info;
  info.Kind = "viewerinfo";
  info.Version = "3.0.35";
  ASSERT_TRUE(link->sendCtrl(info));
  // The key names are from the host's side: `receive` opens what the viewer sealed, and `send`
  // below seals what the viewer will open.
  auto opener = e2e::NewOpener(keys->receive).value();
  (void)hostEnd->SetReadDeadline(base::net::deadlineAfter(kWait));
  auto sealed = hostEnd->ReadMsg();
  ASSERT_TRUE(sealed);
  ASSERT_EQ((*sealed)[0], kChannelControl);
  // Byte 0, the channel, travels unsealed and is passed to Open separately; the sealed part starts
  // at byte 1.
  auto plain = opener.Open(std::span<const uint8_t>(*sealed).subspan(1), std::span<const uint8_t>(sealed->data(), 1));
  ASSERT_TRUE(plain);
  auto decoded = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, info);

  // Host to viewer: a control message and a video payload of 300 kB, sealed.
  auto sealer = e2e::NewSealer(keys->send).value();
  const auto send = [&](uint8_t channel, std::span<const uint8_t> payload) {
    // The final 1 reserves a byte in front of the sealed data, which is then filled with the
    // channel. A failed assertion in this lambda leaves only the lambda, so the test would go on
    // to the pops below.
    auto out = sealer.Seal(payload, std::span<const uint8_t>(&channel, 1), 1);
    ASSERT_TRUE(out);
    (*out)[0] = channel;
    ASSERT_TRUE(hostEnd->WriteMsg(*out));
  };
  wire::Msg consent;
  consent.Kind = "consent";
  consent.State = "accepted";
  const std::string json = wire::encode(consent);
  send(kChannelControl, e2e::asBytes(json));
  // Far more than one UDP datagram can hold, so the payload must be split up and put together
  // again in order.
  std::vector<uint8_t> video(300'000);
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats; index 9 gives
  // 279 - 256 = 23. Lost or swapped pieces are therefore likely to show in the comparison.
  for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<uint8_t>(i * 31);
  send(kChannelVideo, video);
  auto gotControl = controls.popFor(kWait);
  ASSERT_TRUE(gotControl);
  EXPECT_EQ(*gotControl, consent);
  auto gotFrame = frames.popFor(kWait);
  ASSERT_TRUE(gotFrame);
  EXPECT_EQ(*gotFrame, video);

  link->close();
  reader.join();
  // No wait is needed: close() makes run() return, and after the join the close callback must
  // already have left its error in the queue.
  EXPECT_TRUE(closed.tryPop());
  (void)hostEnd->Close();
}

}  // namespace
}  // namespace viewerapp
