// The reliable stream at full speed over a punched path of the lab: two punched sessions made as
// the program makes them (a bound socket, punch::Punch, punch::NewSession), one in each LAN. The
// stream sends its whole window back to back; the receiving socket's kernel must keep every
// datagram of it (its drop counter stays at zero), and every byte arrives in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "lab_fixture.h"
#include "punch/punch.h"
#include "punch/reflexive.h"
#include "punch/session.h"

namespace natlab_test {
namespace {

constexpr size_t kMessage = 64 * 1024;
constexpr size_t kMessages = 256;  // 16 MiB
constexpr auto kTransferLimit = 60s;
constexpr size_t kRebindMessage = 4 * 1024;

// The kernel's drop counter of the UDP socket on `port` in the calling thread's namespace.
std::optional<uint64_t> drops(uint16_t port) {
  std::ifstream table("/proc/thread-self/net/udp");
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ":%04X", port);
  std::string line;
  for (int i = 0; i < 100000 && std::getline(table, line); ++i) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.size() < 5 || local.compare(local.size() - 5, 5, suffix) != 0) continue;
    std::string field, last;
    while (fields >> field) last = field;
    return std::stoull(last);
  }
  return std::nullopt;
}

struct Ends {
  std::shared_ptr<base::net::UdpSocket> viewer, host;
  base::net::Address viewerPublic, hostPublic;
  base::net::Address viewerPeer, hostPeer;  // whom each end's punch completed with
};

const punch::Options kQuietPunch{.quiet = [](std::string_view) {}};

// A socket in each LAN, its public address from the reflector, and a punch between them.
void punchAcross(const NatLab& lab, Ends& ends) {
  const auto open = [&](std::shared_ptr<base::net::UdpSocket>& socket, base::net::Address& seen) {
    auto bound = base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4));
    ASSERT_TRUE(bound);
    socket = std::move(*bound);
    auto reflexive = punch::Reflexive(*socket, lab.reflector(), 5s, kQuietPunch);
    ASSERT_TRUE(reflexive) << reflexive.error().text();
    seen = *reflexive;
  };
  ASSERT_TRUE(lab.inViewerLan([&] { open(ends.viewer, ends.viewerPublic); }));
  ASSERT_TRUE(lab.inHostLan([&] { open(ends.host, ends.hostPublic); }));
  ASSERT_TRUE(ends.viewer && ends.host);
  auto hostPunch = std::async(std::launch::async, [&] { return punch::Punch(*ends.host, ends.viewerPublic, 8s, kQuietPunch); });
  auto viewerPeer = punch::Punch(*ends.viewer, ends.hostPublic, 8s, kQuietPunch);
  auto hostPeer = hostPunch.get();
  ASSERT_TRUE(viewerPeer) << viewerPeer.error().text();
  ASSERT_TRUE(hostPeer) << hostPeer.error().text();
  ends.viewerPeer = *viewerPeer;
  ends.hostPeer = *hostPeer;
}

TEST(NatLabStream, TheReceivingKernelKeepsAFullWindow) {
  auto lab = makeLab({.viewerNat = NatBehaviour::PortRestricted, .hostNat = NatBehaviour::PortRestricted, .host = false});
  ASSERT_TRUE(lab);
  Ends ends;
  ASSERT_NO_FATAL_FAILURE(punchAcross(*lab, ends));

  std::mutex notesMutex;
  std::vector<std::string> notes;  // guarded by notesMutex
  std::atomic<bool> logged{false};
  punch::SessionOptions options{.quiet =
                                    [&](std::string_view line) {
                                      std::lock_guard lock(notesMutex);
                                      notes.emplace_back(line);
                                    },
                                .shortfallLogged = &logged};
  const uint16_t viewerPort = ends.viewer->localAddress().port();
  auto receiver = punch::NewSession(ends.viewer, ends.viewerPeer, options);
  auto sender = punch::NewSession(ends.host, ends.hostPeer, options);
  ASSERT_TRUE(receiver && sender);
  {
    std::lock_guard lock(notesMutex);
    ASSERT_TRUE(notes.empty()) << "the kernel granted less than the stream asks: " << notes.front();
  }

  auto sent = std::async(std::launch::async, [&] {
    for (size_t i = 0; i < kMessages; ++i) {
      std::vector<uint8_t> message(kMessage, static_cast<uint8_t>(i));
      if (!(*sender)->SendMessage(message)) return false;
    }
    return true;
  });
  (void)(*receiver)->SetReadDeadline(std::chrono::steady_clock::now() + kTransferLimit);
  size_t received = 0;
  for (; received < kMessages; ++received) {
    auto message = (*receiver)->ReadMessage();
    ASSERT_TRUE(message) << "after " << received << " messages: " << message.error().text();
    ASSERT_EQ(message->size(), kMessage);
    ASSERT_EQ((*message)[kMessage / 2], static_cast<uint8_t>(received)) << "out of order";
  }
  EXPECT_TRUE(sent.get());
  std::optional<uint64_t> dropped;
  ASSERT_TRUE(lab->inViewerLan([&] { dropped = drops(viewerPort); }));
  ASSERT_TRUE(dropped) << "no UDP socket on port " << viewerPort << " in the viewer's LAN";
  EXPECT_EQ(*dropped, 0u) << "datagrams the receiving kernel dropped";
  (void)(*receiver)->Close();
  (void)(*sender)->Close();
}

// The host's router gives the host a new public port in the middle of a session (its UDP
// connection tracking starts over with random ports): the viewer's end adopts the new port once
// the old one has gone quiet, and every message arrives, in order, across the change.
TEST(NatLabStream, FollowsTheHostToTheNewPortItsRouterGives) {
  auto lab = makeLab({.viewerNat = NatBehaviour::FullCone, .hostNat = NatBehaviour::PortRestricted, .host = false});
  ASSERT_TRUE(lab);
  Ends ends;
  ASSERT_NO_FATAL_FAILURE(punchAcross(*lab, ends));
  auto counters = std::make_shared<punch::SessionCounters>();
  const punch::SessionOptions quiet{.quiet = [](std::string_view) {}};
  punch::SessionOptions watched = quiet;
  watched.counters = counters;
  auto receiver = punch::NewSession(ends.viewer, ends.viewerPeer, watched);
  auto sender = punch::NewSession(ends.host, ends.hostPeer, quiet);
  ASSERT_TRUE(receiver && sender);
  (void)(*receiver)->SetReadDeadline(std::chrono::steady_clock::now() + kTransferLimit);

  constexpr size_t kBefore = 20, kAfter = 20;
  const auto sendAndRead = [&](size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i) {
      const std::vector<uint8_t> message(kRebindMessage, static_cast<uint8_t>(i));
      ASSERT_TRUE((*sender)->SendMessage(message));
    }
    for (size_t i = first; i < first + count; ++i) {
      auto message = (*receiver)->ReadMessage();
      ASSERT_TRUE(message) << "message " << i << ": " << message.error().text();
      ASSERT_EQ(message->size(), kRebindMessage);
      ASSERT_EQ(message->front(), static_cast<uint8_t>(i)) << "out of order";
    }
  };
  ASSERT_NO_FATAL_FAILURE(sendAndRead(0, kBefore));
  EXPECT_EQ(counters->adoptions.load(), 0u);
  ASSERT_TRUE(lab->setNat(Side::Host, NatBehaviour::SymmetricRandom));
  ASSERT_NO_FATAL_FAILURE(sendAndRead(kBefore, kAfter));
  EXPECT_EQ(counters->adoptions.load(), 1u) << "the viewer's end took the host's new port once";
  (void)(*receiver)->Close();
  (void)(*sender)->Close();
}

}  // namespace
}  // namespace natlab_test
