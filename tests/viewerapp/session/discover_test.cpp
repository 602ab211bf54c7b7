// LAN discovery: the probe's bytes, destinations and source port, which answers are taken, and a
// real scan across two network namespaces where the far host is neither loopback nor this machine.
#include "support/test_programs.h"
#include "viewerapp/session/discover.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/net/udp.h"
#include "base/process.h"
#include "base/text.h"
#include "fakehost/lan_responder.h"
#include "support/temp_dir.h"

namespace viewerapp {
namespace {

using base::net::Address;
using base::net::Family;
using namespace std::chrono_literals;

// Checks discovery from both ends: what a scan sends, and what it makes of the answers. Most tests
// run a scan over real loopback sockets and steer it through discoverOptions, whose callbacks
// supply the targets, the socket and the machine's own addresses. DestinationListener is the
// receiving end for the probe test and has to exist before the scan, because its port is part of
// the targets. The decoder is tested apart from sockets, with literal datagrams passed through
// bytesOf, which only views the text, so the string must outlive the call. The last test runs
// separate programs inside network namespaces and reads their printed result.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A UDP socket on 0.0.0.0 that reports, for each datagram, the address it was sent to (IP_PKTINFO),
// so the order of probes to several loopback addresses is seen in one queue.
class DestinationListener {
 public:
  // Gets a port from the kernel and reads it back, so parallel test runs do not collide.
  // IP_PKTINFO is switched on before the port is known to anyone, so no probe can be queued
  // without its destination address.
  DestinationListener() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof any;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length);
    port_ = ntohs(any.sin_port);
    // The microseconds field holds 300,000, which is 0.3 s. This timeout is what makes recvmsg
    // return in drain once the queue is empty; without it the test would hang.
    const timeval wait{0, 300 * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~DestinationListener() { ::close(fd_); }
  uint16_t port() const { return port_; }

  struct Received {
    std::string bytes;
    std::string to;     // the destination IP
    uint16_t fromPort;  // the sender's port
  };
  // Every datagram until none comes for 300 ms (at most 64).
  std::vector<Received> drain() {
    std::vector<Received> out;
    for (int i = 0; i < 64; ++i) {
      // A probe is five bytes, so 64 leaves room to see a probe that has grown; a datagram above
      // 64 bytes would be cut here.
      char data[64];
      char control[256];
      sockaddr_in from{};
      iovec io{data, sizeof data};
      // Rebuilt for each datagram, because recvmsg overwrites the name and control lengths with
      // what it stored. Reusing the header would offer the next call the shortened sizes.
      msghdr header{};
      header.msg_name = &from;
      header.msg_namelen = sizeof from;
      header.msg_iov = &io;
      header.msg_iovlen = 1;
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      const ssize_t got = ::recvmsg(fd_, &header, 0);
      // The timeout arrives here as -1 and is the normal end of the loop. A datagram of zero bytes
      // gives 0 and is still recorded.
      if (got < 0) break;
      Received r{std::string(data, static_cast<size_t>(got)), "", ntohs(from.sin_port)};
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info{};
        // Copied out rather than cast, since the control data need not be aligned for an
        // in_pktinfo.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        // ipi_addr is the destination from the packet's header. It is in network byte order, so
        // its four bytes already stand in reading order, such as 127, 0, 0, 3.
        const auto* ip = reinterpret_cast<const uint8_t*>(&info.ipi_addr);
        r.to = Address::fromBytes(std::span(ip, 4), 0).ip();
      }
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Binds without naming a port, notes the one given and closes the socket on return. The port is
// therefore free for the caller to bind, or silent when used as a target, but nothing reserves it.
// A failed bind marks the test as failed and gives 0.
uint16_t freeUdpPort() {
  auto socket = base::net::UdpSocket::bind(Address::any(Family::IPv4));
  EXPECT_TRUE(socket);
  return socket ? (*socket)->localAddress().port() : 0;
}

// Runs the same scan twice. With the reply port free the probes must leave from it; with the port
// held by another socket the scan must fall back to a different one and still send the three
// probes.
TEST(DiscoverPeers, ProbeGoesOnceToEachTargetInOrderFromTheReplyPortOrAFreeOne) {
  for (const bool replyPortTaken : {false, true}) {
    SCOPED_TRACE(replyPortTaken ? "reply port taken" : "reply port free");
    DestinationListener listener;
    const uint16_t replyPort = freeUdpPort();
    std::unique_ptr<base::net::UdpSocket> holder;
    // The holder is declared outside the if so that the port stays taken until the end of the
    // round, past the scan.
    if (replyPortTaken) holder = std::move(*base::net::UdpSocket::bind(Address::any(Family::IPv4, replyPort)));

    discoverOptions options;
    options.replyPort = replyPort;
    options.targets = [&] {
      std::vector<Address> list;
      for (const char* ip : {"127.0.0.3", "127.0.0.1", "127.0.0.2"})
        list.push_back(*Address::parseIp(ip, listener.port()));
      return list;
    };
    // The listener never answers, so the list is empty. The probes wait in its socket buffer and
    // are read afterwards.
    EXPECT_TRUE(discoverPeers(50ms, options).empty());

    const auto received = listener.drain();
    // Exactly three, which also rules out a probe repeated during the 50 ms; the check has to stop
    // the test, as the loop below indexes three elements.
    ASSERT_EQ(received.size(), 3u);
    const char* order[] = {"127.0.0.3", "127.0.0.1", "127.0.0.2"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(received[i].bytes, "QVR1?");
      EXPECT_EQ(received[i].to, order[i]);
      if (replyPortTaken) {
        EXPECT_NE(received[i].fromPort, replyPort);
      } else {
        EXPECT_EQ(received[i].fromPort, replyPort);
      }
      EXPECT_NE(received[i].fromPort, 0);
    }
  }
  // The default is checked on a fresh value because both rounds above replaced it.
  EXPECT_EQ(discoverOptions{}.replyPort, 9155);
}

// The sandbox variable decides between the two lists. With it set to 1 loopback is the one target;
// without it the limited broadcast address follows loopback, and further targets depend on the
// machine, hence the lower bound of two instead of an exact count.
TEST(DiscoverPeers, SandboxProbesOnlyLoopbackElseEveryBroadcastTarget) {
  {
    testsupport::ScopedEnv sandbox(kNetSandboxVariable, "1");
    const auto targets = discoveryTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].toString(), "127.0.0.1:9152");
  }
  testsupport::ScopedEnv unset(kNetSandboxVariable, std::nullopt);
  const auto targets = discoveryTargets();
  ASSERT_GE(targets.size(), 2u);
  EXPECT_EQ(targets[0].toString(), "127.0.0.1:9152");
  EXPECT_EQ(targets[1].toString(), "255.255.255.255:9152");
}

// The responder sends answers that are well formed, so what keeps them out of the list is where
// they come from.
TEST(DiscoverPeers, AnswersFromLoopbackAreNotListed) {
  fakehost::LanResponderOptions responderOptions;
  responderOptions.bind = Address::loopback(Family::IPv4);
  responderOptions.answers = {fakehost::LanAnswer::Good, fakehost::LanAnswer::DuplicateID};
  auto responder = fakehost::LanResponder::start(responderOptions);
  ASSERT_TRUE(responder) << responder.error().text();
  discoverOptions options;
  options.replyPort = 0;
  options.targets = [&] { return std::vector<Address>{(*responder)->address()}; };
  // With no own addresses known to the scan, the answers cannot have been dropped for matching one
  // of them; the loopback rule must do it alone.
  options.ownAddresses = [] { return std::set<std::string>{}; };
  EXPECT_TRUE(discoverPeers(300ms, options).empty());
  // Shows that the probe reached the responder. Without this an empty list could merely mean that
  // nothing was asked.
  EXPECT_EQ((*responder)->probes(), 1);
}

TEST(DiscoverPeers, WithNoHostsTheCallTakesItsWholeTimeAndFindsNothing) {
  discoverOptions options;
  options.replyPort = 0;
  options.targets = [] { return std::vector<Address>{*Address::parseIp("127.0.0.1", freeUdpPort())}; };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(discoverPeers(kLANScanTime, options).empty());
  // A scan must keep listening to the end, since a slow host may answer at any moment before it.
  EXPECT_GE(std::chrono::steady_clock::now() - started, kLANScanTime);
}

// A scan that cannot open its socket says so: the home must not read that as "none found".
TEST(DiscoverPeers, NoSocketIsAnErrorNeverAnEmptyScan) {
  std::vector<std::string> asked;
  bool probed = false;
  discoverOptions options;
  options.replyPort = 9155;
  // Records each address the scan tries and refuses it, so the test sees both the fallback order
  // and the result when the fallback fails too.
  options.bindSocket = [&](const Address& at) -> base::Result<std::unique_ptr<base::net::UdpSocket>> {
    asked.push_back(at.toString());
    return base::fail("socket: too many open files");
  };
  options.targets = [&] {
    probed = true;
    return std::vector<Address>{};
  };
  const auto started = std::chrono::steady_clock::now();
  const auto scan = discoverPeersOrError(kLANScanTime, options);
  ASSERT_FALSE(scan) << "a scan without a socket found " << scan->size() << " hosts";
  EXPECT_EQ(scan.error().text(), "lan discovery: no UDP socket could be opened");
  EXPECT_EQ(asked, (std::vector<std::string>{"0.0.0.0:9155", "0.0.0.0:0"})) << "the reply port, then any";
  // Targets are not even worked out until there is a socket to send from.
  EXPECT_FALSE(probed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLANScanTime) << "no wait for answers that cannot come";
  // The plain call folds the error into an empty list; only discoverPeersOrError lets a caller
  // tell the two apart.
  EXPECT_TRUE(discoverPeers(kLANScanTime, options).empty());

  // The same scan with a socket to be had is a list, however empty.
  options.bindSocket = [&](const Address& at) { return base::net::UdpSocket::bind(at); };
  options.replyPort = 0;
  options.targets = [] { return std::vector<Address>{*Address::parseIp("127.0.0.1", freeUdpPort())}; };
  const auto found = discoverPeersOrError(50ms, options);
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_TRUE(found->empty());
}

TEST(DiscoveryAnswer, OnlyWellTypedAnswersWithAnIDDecode) {
  // 32 bytes of prefix, 2,100 of name and 2 to close make 2,134 bytes. The whole text is valid
  // JSON, but cut to 2,048 the name never ends, so the last case below fails in parsing.
  const std::string big = "QVR1!{\"id\":\"4000000004\",\"name\":\"" + std::string(2100, 'x') + "\"}";
  // Key case does not matter and absent fields other than the ID stay empty or 0, while one field
  // of the wrong type rejects the whole answer, even when the ID is good. Unknown fields are
  // passed over.
  struct Case {
    std::string datagram;
    bool taken;
    // Compared only when the answer is taken; the rejected cases leave it empty.
    peerInfo want;
  } cases[] = {
      {R"(QVR1!{"id":"1234567890","name":"Desk","ip":"10.0.0.9","port":9150,"version":"3.0.35"})", true,
       {"1234567890", "Desk", "10.0.0.9", 9150, "3.0.35"}},
      {R"(QVR1!{"ID":"1234567890","Name":"Desk"})", true, {"1234567890", "Desk", "", 0, ""}},
      {R"(QVR1!{"id":"1","name":"<b>\u0007</b>","extra":[1,2]})", true, {"1", "<b>\a</b>", "", 0, ""}},
      {"QVR1!", false, {}},
      {"QVR1", false, {}},
      {"QVR", false, {}},
      {R"(QVR2!{"id":"1234567890"})", false, {}},
      {R"(QVR1?{"id":"1234567890"})", false, {}},
      {R"(QVR1!{"id":"1234567890","name":)", false, {}},
      {R"(QVR1!["1234567890"])", false, {}},
      {R"(QVR1!{"name":"no id"})", false, {}},
      {R"(QVR1!{"id":""})", false, {}},
      {R"(QVR1!{"id":1234567890})", false, {}},
      {R"(QVR1!{"id":"1234567890","port":"9150"})", false, {}},
      {R"(QVR1!{"id":"1234567890","port":9150.5})", false, {}},
      {R"(QVR1!{"id":"1234567890","name":["a"]})", false, {}},
      {R"(QVR1!{"id":"1234567890","version":3})", false, {}},
      {big.substr(0, kDiscoveryAnswerBytes), false, {}},  // what a 2,048-byte read keeps of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram.substr(0, 80));
    const auto peer = decodeDiscoveryAnswer(bytesOf(c.datagram));
    ASSERT_EQ(peer.has_value(), c.taken);
    if (peer) {
      EXPECT_EQ(*peer, c.want);
    }
  }
}

// Two network namespaces joined by a veth pair: the far host answers from 10.77.0.2 with good and
// broken answers; a responder beside the scan answers from 127.0.0.1 and from 10.77.0.1.
TEST(DiscoverPeers, FindsTheFarHostOnANamespaceLAN) {
  // A trial run of the same unshare options: some kernels and containers refuse unprivileged
  // namespaces, and then the test is skipped instead of failing for a reason outside the code.
  auto allowed = base::runCapture({"unshare", "-rn", "true"}, std::chrono::seconds(20));
  if (!allowed || !allowed->status.success())
    GTEST_SKIP() << "network namespaces are refused here (unshare -rn true: "
                 << (allowed ? allowed->output : allowed.error().text()) << ")";
  const char* source = std::getenv("ZVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "ZVN_SOURCE_DIR is not set (CTest sets it to the source folder)";
  testsupport::TempDir work;
  auto run = base::runCapture({"unshare", "-rn", "sh", std::string(source) + "/tests/viewerapp/session/discover_netns.sh",
                               ZVN_FAKEHOST_PROGRAM, ZVN_LANSCAN_PROGRAM,
                               "no-id,good,bare,lying-ip,bad-json,wrong-type,oversize,dup-id", work.path()},
                              std::chrono::seconds(60));
  ASSERT_TRUE(run) << run.error().text();
  ASSERT_TRUE(run->status.success()) << run->status.toString() << "\n" << run->output;

  std::vector<peerInfo> found;
  for (const std::string& line : base::split(run->output, "\n")) {
    // The output mixes plain lines with one JSON object per host found, so lines that do not open
    // with a brace are passed over.
    if (!base::startsWith(line, "{")) continue;
    const auto json = nlohmann::json::parse(line);
    found.push_back({json["id"], json["name"], json["ip"], json["port"].get<int64_t>(), json["version"]});
  }
  ASSERT_TRUE(base::contains(run->output, "found 3")) << run->output;
  // Of the eight kinds of answer asked for, three hosts remain: the good one, the later of the two
  // with one ID, and the one lying about its address, which is listed under the address it really
  // sent from.
  ASSERT_EQ(found.size(), 3u) << run->output;
  // By name in byte order: upper case before lower case.
  EXPECT_EQ(found[0].Name, "Zeta host");
  EXPECT_EQ(found[0].ID, "1111111111");
  EXPECT_EQ(found[0].IP, "10.77.0.2");
  EXPECT_GT(found[0].Port, 0);
  EXPECT_EQ(found[0].Version, "3.0.35");
  EXPECT_EQ(found[1].Name, "dup second") << "the later answer of one ID wins";
  EXPECT_EQ(found[1].ID, fakehost::kDuplicateID);
  EXPECT_EQ(found[2].Name, "liar");
  EXPECT_EQ(found[2].IP, "10.77.0.2") << "the claimed " << fakehost::kLiarClaimedIP << " is not shown";
}

}  // namespace
}  // namespace viewerapp
