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
};

TEST(NatLabStream, TheReceivingKernelKeepsAFullWindow) {
  auto lab = makeLab({.viewerNat = NatBehaviour::PortRestricted, .hostNat = NatBehaviour::PortRestricted, .host = false});
  ASSERT_TRUE(lab);
  const punch::Options quiet{.quiet = [](std::string_view) {}};
  Ends ends;
  const auto open = [&](std::shared_ptr<base::net::UdpSocket>& socket, base::net::Address& seen) {
    auto bound = base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4));
    ASSERT_TRUE(bound);
    socket = std::move(*bound);
    auto reflexive = punch::Reflexive(*socket, lab->reflector(), 5s, quiet);
    ASSERT_TRUE(reflexive) << reflexive.error().text();
    seen = *reflexive;
  };
  ASSERT_TRUE(lab->inViewerLan([&] { open(ends.viewer, ends.viewerPublic); }));
  ASSERT_TRUE(lab->inHostLan([&] { open(ends.host, ends.hostPublic); }));
  ASSERT_TRUE(ends.viewer && ends.host);
  auto hostPunch = std::async(std::launch::async, [&] { return punch::Punch(*ends.host, ends.viewerPublic, 8s, quiet); });
  auto viewerPeer = punch::Punch(*ends.viewer, ends.hostPublic, 8s, quiet);
  auto hostPeer = hostPunch.get();
  ASSERT_TRUE(viewerPeer) << viewerPeer.error().text();
  ASSERT_TRUE(hostPeer) << hostPeer.error().text();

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
  auto receiver = punch::NewSession(ends.viewer, *viewerPeer, options);
  auto sender = punch::NewSession(ends.host, *hostPeer, options);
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

}  // namespace
}  // namespace natlab_test
