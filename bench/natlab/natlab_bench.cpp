// The NAT lab's figures (tools/natlab: two LANs behind two nftables NAT routers, a WAN between
// them; needs root):
//
// - The reliable stream over a punched path across both NATs beside TCP on the same path (a port
//   forward on the host's router): goodput at 0 % loss, p99 one-way latency at 1 % loss, at a
//   1 ms round trip. Goals: goodput at least half of TCP's; p99 at most TCP's.
// - What three limits the program keeps cost on that lab:
//   * the fixed 150 ms retransmission time-out at a 200 ms round trip: the share of a window sent
//     again when it leaves after a quiet spell, and of a stream sent without pause;
//   * the birthday punch's workers SYN only the endpoints the host offered: from behind a router
//     with random symmetric ports it finds no pair, where sequential ports are predicted;
//   * the upgrade loop chooses its paths from the NAT kinds only: a symmetric viewer behind a
//     router that maps ports (a real miniupnpd) never gets the reverse dial, which the mapping
//     would carry.
//
// Sockets, buffers and sessions are made as the program makes them (UdpSocket::bind, punch::Punch,
// punch::NewSession); TCP sets TCP_NODELAY. The machine's load is printed before and after: the
// lab's wire (lossyudp's TUN forwarder) is a process like any other.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "base/flags.h"
#include "base/format.h"
#include "base/net/tcp.h"
#include "natlab/lab.h"
#include "punch/punch.h"
#include "punch/reflexive.h"
#include "punch/session.h"
#include "rudp/wire.h"
#include "relay/client.h"
#include "support/stream_measure.h"
#include "viewerapp/session/p2p_dial.h"

using namespace std::chrono_literals;
using benchstream::Pair;
using natlab::NatBehaviour;
using natlab::NatLab;
using natlab::Side;

namespace {

constexpr int kTcpPort = 5201;
// Windows sent one by one after a quiet spell, for the time-out's cost; the spell is longer than
// the round trip and every time-out, so each window starts from a quiet connection.
constexpr int kIdleWindows = 5;
constexpr auto kQuietSpell = std::chrono::milliseconds(1500);
const punch::Options kQuietPunch{.quiet = [](std::string_view) {}};

natlab::Programs programs() {
  return {ZVN_FAKERELAY_PROGRAM, ZVN_FAKEREFLECTOR_PROGRAM, ZVN_FAKEHOST_PROGRAM, ZVN_FAKESTUN_PROGRAM};
}

// The machine's load beside the figures: the lab's wire is a process like any other.
void printLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("load %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

std::unique_ptr<NatLab> makeLab(natlab::LabOptions options) {
  options.programs = programs();
  auto lab = NatLab::make(std::move(options));
  if (!lab) {
    std::printf("lab: %s\n", lab.error().text().c_str());
    return nullptr;
  }
  return std::move(*lab);
}

// Round trip across the lab: two WAN links each way.
void setRoundTrip(NatLab& lab, std::chrono::microseconds roundTrip, double loss, uint64_t seed) {
  const auto oneWay = roundTrip / 4;
  for (const Side side : {Side::Viewer, Side::Host})
    lab.impairWan(side, {.loss = loss, .delay = oneWay, .seed = seed + (side == Side::Host ? 2 : 0)},
                  {.loss = loss, .delay = oneWay, .seed = seed + (side == Side::Host ? 3 : 1)});
}

// Two punched sessions, host end to viewer end, made as the program makes them.
struct Sessions {
  std::shared_ptr<rudp::Conn> host, viewer;
};
std::optional<Sessions> punchedSessions(NatLab& lab) {
  std::shared_ptr<base::net::UdpSocket> viewerSocket, hostSocket;
  base::net::Address viewerPublic, hostPublic;
  const auto open = [&](std::shared_ptr<base::net::UdpSocket>& socket, base::net::Address& seen) {
    auto bound = base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4));
    if (!bound) return;
    socket = std::move(*bound);
    if (auto reflexive = punch::Reflexive(*socket, lab.reflector(), 5s, kQuietPunch)) seen = *reflexive;
  };
  (void)lab.inViewerLan([&] { open(viewerSocket, viewerPublic); });
  (void)lab.inHostLan([&] { open(hostSocket, hostPublic); });
  if (!viewerSocket || !hostSocket || !viewerPublic.valid() || !hostPublic.valid()) return std::nullopt;
  auto hostPunch = std::async(std::launch::async, [&] { return punch::Punch(*hostSocket, viewerPublic, 8s, kQuietPunch); });
  auto viewerPeer = punch::Punch(*viewerSocket, hostPublic, 8s, kQuietPunch);
  auto hostPeer = hostPunch.get();
  if (!viewerPeer || !hostPeer) return std::nullopt;
  auto viewer = punch::NewSession(viewerSocket, *viewerPeer, {.quiet = [](std::string_view) {}});
  auto host = punch::NewSession(hostSocket, *hostPeer, {.quiet = [](std::string_view) {}});
  if (!viewer || !host) return std::nullopt;
  return Sessions{*host, *viewer};
}

// TCP from the host's LAN to the viewer's, over the port forward of the host's router.
std::optional<Pair> tcpAcross(NatLab& lab) {
  if (!lab.forwardTcp(Side::Host, kTcpPort)) return std::nullopt;
  std::unique_ptr<base::net::TcpListener> listener;
  (void)lab.inHostLan([&] {
    auto listened = base::net::TcpListener::listen(base::net::Address::parseIp(natlab::kHostIp, kTcpPort).value());
    if (listened) listener = std::move(*listened);
  });
  if (!listener) return std::nullopt;
  auto accepted = std::async(std::launch::async, [&] { return listener->accept(); });
  std::shared_ptr<base::net::TcpConn> dialled;
  (void)lab.inViewerLan([&] {
    auto conn = base::net::TcpConn::dial(base::net::Address::parseIp(natlab::kHostRouterWan, kTcpPort).value(), 10s);
    if (conn) dialled = std::move(*conn);
  });
  auto acceptedConn = accepted.get();
  if (!dialled || !acceptedConn) return std::nullopt;
  std::shared_ptr<base::net::TcpConn> sender = std::move(*acceptedConn);
  (void)sender->setNoDelay(true);
  return benchstream::overTcp(sender, dialled);
}

double median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return v < 0; });
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One figure of one carrier: the stream over fresh punched sessions, or TCP over the port forward.
double measureOnce(NatLab& lab, bool stream, bool latency, int goodputSeconds, int latencySeconds) {
  std::optional<Pair> pair;
  if (stream) {
    if (auto sessions = punchedSessions(lab)) pair = benchstream::overStream(sessions->host, sessions->viewer);
  } else {
    pair = tcpAcross(lab);
  }
  double figure = -1;
  if (pair) {
    figure = latency ? benchstream::latencyP99(*pair, std::chrono::seconds(latencySeconds))
                     : benchstream::goodput(*pair, std::chrono::seconds(goodputSeconds));
  }
  (void)lab.setNat(Side::Host, NatBehaviour::PortRestricted);  // drops the TCP forward and old mappings
  return figure;
}

// Rounds alternate the stream and TCP, so that a change of the machine's load touches both; the
// row shows each figure's median and the ratio of every round.
void streamBesideTcp(int goodputSeconds, int latencySeconds, int rounds, uint64_t seed) {
  auto lab = makeLab({.viewerNat = NatBehaviour::PortRestricted, .hostNat = NatBehaviour::PortRestricted, .host = false});
  if (!lab) return;
  std::printf("stream over the lab path (port-restricted both ends, 1 ms round trip), host to viewer, median of %d rounds:\n",
              rounds);
  std::printf("  %-5s | %-12s %-12s %-6s | %-9s %-9s | %-28s | %s\n", "loss", "rudp", "TCP", "ratio", "rudp p99", "TCP p99",
              "goal", "goodput ratio / p99 ratio of each round");
  for (const double loss : {0.0, 0.01}) {
    setRoundTrip(*lab, 1000us, loss, seed);
    std::vector<double> figures[4];  // rudp goodput, TCP goodput, rudp p99, TCP p99
    std::string perRound;
    for (int round = 0; round < rounds; ++round) {
      for (int which = 0; which < 4; ++which)
        figures[which].push_back(measureOnce(*lab, which % 2 == 0, which >= 2, goodputSeconds, latencySeconds));
      const auto ratioOf = [&](int a, int b) { return figures[b].back() > 0 ? figures[a].back() / figures[b].back() : -1; };
      perRound += base::format("%s%.2f/%.2f", round == 0 ? "" : " ", ratioOf(0, 1), ratioOf(2, 3));
    }
    const double rudpGoodput = median(figures[0]), tcpGoodput = median(figures[1]);
    const double rudpP99 = median(figures[2]), tcpP99 = median(figures[3]);
    const double ratio = tcpGoodput > 0 ? rudpGoodput / tcpGoodput : -1;
    const std::string goal = loss == 0 ? (ratio >= 0.5 ? "goodput >= 0.5 x TCP: met" : "goodput >= 0.5 x TCP: MISSED")
                                       : (rudpP99 >= 0 && tcpP99 > 0 && rudpP99 <= tcpP99 ? "p99 <= TCP: met"
                                                                                           : "p99 <= TCP: MISSED");
    std::printf("  %-5s | %-12s %-12s %-6s | %-9s %-9s | %-28s | %s\n",
                base::format("%d %%", static_cast<int>(loss * 100)).c_str(), benchstream::mbps(rudpGoodput).c_str(),
                benchstream::mbps(tcpGoodput).c_str(), base::format("%.2f", ratio).c_str(), benchstream::ms(rudpP99).c_str(),
                benchstream::ms(tcpP99).c_str(), goal.c_str(), perRound.c_str());
    std::fflush(stdout);
  }
}

// Segments the host end sent again while `work` ran.
template <class Work>
uint64_t resentDuring(rudp::Conn& conn, Work work) {
  const uint64_t before = conn.stats().segmentsResent;
  work();
  return conn.stats().segmentsResent - before;
}

void retransmissionTimeoutCost(int goodputSeconds, uint64_t seed) {
  auto lab = makeLab({.host = false});
  if (!lab) return;
  setRoundTrip(*lab, 200ms, 0, seed);
  std::printf("fixed 150 ms time-out at a 200 ms round trip, no loss:\n");
  // A full window sent at once after a quiet spell (a screen update, a file's first chunk): every
  // segment still waits for its acknowledgement when the time-out comes.
  if (auto sessions = punchedSessions(*lab)) {
    constexpr size_t kWindowSegments = rudp::kMaxInFlight;
    const std::vector<uint8_t> window(kWindowSegments * rudp::kMaxPayload - rudp::kFrameHeaderBytes, 0x77);
    uint64_t resent = 0;
    int windows = 0;
    for (; windows < kIdleWindows; ++windows) {
      bool arrived = false;
      resent += resentDuring(*sessions->host, [&] {
        if (!sessions->host->SendMessage(window)) return;
        arrived = sessions->viewer->ReadMessage().has_value();
        std::this_thread::sleep_for(kQuietSpell);  // the last acknowledgements come in, nothing is due
      });
      if (!arrived) break;
    }
    const double perWindow = windows > 0 ? static_cast<double>(resent) / windows : 0;
    std::printf("  a window of %zu segments after a quiet spell: %.1f of them sent again (%.0f %%), over %d windows\n",
                kWindowSegments, perWindow, 100.0 * perWindow / kWindowSegments, windows);
    (void)sessions->host->Close();
    (void)sessions->viewer->Close();
  } else {
    std::printf("  no punched path\n");
  }
  auto sessions = punchedSessions(*lab);
  if (!sessions) {
    std::printf("  no punched path\n");
    return;
  }
  uint64_t fresh = 0;
  double rate = 0;
  const uint64_t resent = resentDuring(*sessions->host, [&] {
    rate = benchstream::goodput(benchstream::overStream(sessions->host, sessions->viewer), std::chrono::seconds(goodputSeconds));
  });
  const auto stats = sessions->host->stats();
  fresh = stats.datagramsSent - stats.segmentsResent;
  std::printf("  sending without pause: %s, %llu of %llu segments sent again (%.1f %%)\n", benchstream::mbps(rate).c_str(),
              static_cast<unsigned long long>(resent), static_cast<unsigned long long>(fresh),
              fresh > 0 ? 100.0 * static_cast<double>(resent) / static_cast<double>(fresh) : 0.0);
}

std::unique_ptr<relay::Client> relayOf(const NatLab& lab) {
  relay::ClientOptions options;
  options.builtinEndpoints = {lab.relayUrl()};
  options.signingKey = base::build::kRelaySigningKey;
  return std::make_unique<relay::Client>(std::move(options));
}

viewerapp::p2pDialOptions dialOptions(const NatLab& lab, relay::Client& relay) {
  viewerapp::p2pDialOptions options;
  options.relay = &relay;
  options.reflector = [address = lab.reflector()] { return address; };
  options.punch.quiet = [](std::string_view) {};
  return options;
}

viewerapp::p2pTarget target() {
  viewerapp::p2pTarget out;
  out.id = natlab::kHostId;
  out.device = "viewer-natlab-bench";
  out.control = true;
  out.link.quiet = [](std::string_view) {};
  return out;
}

void birthdayCost(int runs) {
  std::printf("birthday punch to a port-restricted host, workers SYN only the offered endpoints:\n");
  for (const NatBehaviour viewer : {NatBehaviour::SymmetricSequential, NatBehaviour::SymmetricRandom}) {
    auto lab = makeLab({.viewerNat = viewer, .hostFlags = {"--video", "none"}});
    if (!lab) return;
    auto relay = relayOf(*lab);
    auto options = dialOptions(*lab, *relay);
    int succeeded = 0;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      (void)lab->setNat(Side::Viewer, viewer);
      const auto start = benchstream::Clock::now();
      std::shared_ptr<viewerapp::client> link;
      (void)lab->inViewerLan([&] { link = viewerapp::tryPunchBirthday(target(), options); });
      if (link) {
        ++succeeded;
        times.push_back(benchstream::seconds(benchstream::Clock::now() - start));
        link->close();
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("  viewer %-21s: %d of %d%s\n", std::string(natlab::nameOf(viewer)).c_str(), succeeded, runs,
                times.empty() ? "" : base::format(", median %s", benchstream::ms(times[times.size() / 2])).c_str());
  }
}

void mappingIgnoredCost() {
  auto lab = makeLab({.viewerNat = NatBehaviour::SymmetricRandom, .hostFlags = {"--video", "none"}, .miniupnpd = true});
  if (!lab) return;
  auto relay = relayOf(*lab);
  auto options = dialOptions(*lab, *relay);
  options.limits.punch = 4s;
  std::shared_ptr<viewerapp::client> punched, reversed;
  const auto start = benchstream::Clock::now();
  (void)lab->inViewerLan([&] { punched = viewerapp::tryPunch(target(), options); });
  const double punchTook = benchstream::seconds(benchstream::Clock::now() - start);
  const auto reverseStart = benchstream::Clock::now();
  (void)lab->inViewerLan([&] { reversed = viewerapp::tryReverseDial(target(), options); });
  const double reverseTook = benchstream::seconds(benchstream::Clock::now() - reverseStart);
  std::printf("symmetric viewer behind a UPnP router (miniupnpd), port-restricted host: the forward punch %s (%s); "
              "the reverse dial, which the upgrade loop never tries for a symmetric viewer, %s over the router "
              "mapping in %s\n",
              punched ? "succeeds" : "fails", benchstream::ms(punchTook).c_str(), reversed ? "succeeds" : "fails",
              benchstream::ms(reverseTook).c_str());
  if (punched) punched->close();
  if (reversed) reversed->close();
}

}  // namespace

int main(int argc, char** argv) {
  int goodputSeconds = 8;
  int latencySeconds = 5;
  int runs = 5;
  int rounds = 3;
  int seed = 7;
  base::FlagSet flags("zvn_bench_natlab");
  flags.intFlag("seconds", &goodputSeconds, "seconds of each goodput run");
  flags.intFlag("latency-seconds", &latencySeconds, "seconds of each latency run");
  flags.intFlag("runs", &runs, "birthday punches per router behaviour");
  flags.intFlag("rounds", &rounds, "rounds of the stream beside TCP");
  flags.intFlag("seed", &seed, "seed of the impairments");
  const auto outcome = flags.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed || goodputSeconds <= 0 || latencySeconds <= 0 || runs <= 0 || rounds <= 0) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  if (auto ready = natlab::labPrerequisites(); !ready) {
    std::printf("no NAT lab here: %s\n", ready.error().text().c_str());
    return 1;
  }
  printLoad("before");
  streamBesideTcp(goodputSeconds, latencySeconds, rounds, static_cast<uint64_t>(seed));
  retransmissionTimeoutCost(goodputSeconds, static_cast<uint64_t>(seed));
  birthdayCost(runs);
  mappingIgnoredCost();
  printLoad("after");
  return 0;
}
