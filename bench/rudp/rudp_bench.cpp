// The reliable UDP stream against TCP on the same bad path.
//
// Per cell (RTT 1 and 50 ms × loss 0, 1, 5 %): goodput of 64 KiB messages for -seconds, and the
// p99 one-way latency of 1 KiB messages sent 100 times a second, for rudp (two punched sessions)
// and for TCP (TCP_NODELAY, 4-byte length framing). Both cross two network namespaces joined by
// TUN devices through one user-space forwarder with the same seeded impairments. Where
// namespaces or TUN are refused, rudp runs through the lossyudp proxy on loopback and the report
// says "tcp anchor skipped: <reason>".
//
// Goal per cell: rudp goodput at least TCP's, p99 at most twice TCP's. The stream flies at most
// 256 × 1100 bytes per round trip, about 5.6 MB/s at 50 ms: where TCP is above that ceiling the
// cell is judged against the ceiling, which is printed beside it.
//
// Also: the stall after a 200 ms outage, process CPU per MB of stream, and the session link's
// sendCtrl rate over RUDP beside the same over a WebSocket to the fake host. ZVN_SOAK=1 adds a
// 100 MB soak through lossyudp.
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/flags.h"
#include "base/format.h"
#include "base/net/tcp.h"
#include "e2e/e2e.h"
#include "fakehost/fake_host.h"
#include "lossyudp/proxy.h"
#include "punch/session.h"
#include "support/stream_measure.h"
#include "tun_path.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/rudp_transport.h"
#include "vtransport/ws_transport.h"
#include "wire/codec.h"
#include "ws/dialer.h"

using namespace std::chrono_literals;
using base::net::Address;
using benchstream::Clock;
using benchstream::goodput;
using benchstream::kGoodputMessage;
using benchstream::latencyP99;
using benchstream::mbps;
using benchstream::ms;
using benchstream::Pair;
using benchstream::seconds;

namespace {

// At most this many bytes are in flight per round trip: 281,600. It is a literal rather than a
// value taken from rudp's constants, so a change of the stream's window or payload size has to be
// repeated here, or the ceiling in the table is off.
constexpr double kWindowBytes = 256.0 * 1100;

// CPU time of the whole process, summed over its threads. A difference of two readings therefore
// covers both ends of a stream that runs inside this process.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// ---------------------------------------------------------------- paths
struct Path {
  std::unique_ptr<benchrudp::TunPath> tun;     // when namespaces and TUN work
  std::unique_ptr<lossyudp::LossyProxy> proxy; // otherwise, made per pair
  // `there` is the direction from side 1 to side 2, `back` the opposite one. The figures send
  // their data from side 1, so the payload meets `there` and the acknowledgements meet `back`.
  lossyudp::ImpairmentConfig there, back;
  // Read only when `tun` is null; a path with TUN ignores it.
  bool direct = false;  // without TUN: the sessions talk to each other, no proxy between

  // Must come before the pair is made: TUN devices take the settings at once, but the proxy only
  // gets the stored copies when rudpPair() starts it. The seeds differ by one (7 there, 8 back),
  // so the two directions do not draw the same pattern of losses.
  void impair(const lossyudp::ImpairmentConfig& config) {
    there = config;
    back = config;
    back.seed = config.seed + 1;
    if (tun) tun->impair(there, back);
  }

  // A socket belongs for life to the network namespace it was created in, so with TUN the bind
  // itself has to run inside the side; later calls may come from elsewhere. The result is null
  // when the bind fails, which callers must check.
  std::shared_ptr<base::net::UdpSocket> bind(int side, const char* ip) {
    std::shared_ptr<base::net::UdpSocket> socket;
    const auto make = [&] {
      auto bound = base::net::UdpSocket::bind(Address::parseIp(ip).value());
      if (bound) socket = std::move(*bound);
    };
    if (tun) {
      (void)tun->inSide(side, make);
    } else {
      make();
    }
    // The buffers are the product's: the punched session sizes them (punch/stream_buffers.h).
    return socket;
  }

  // Two punched sessions across the path.
  std::optional<std::pair<std::shared_ptr<rudp::Conn>, std::shared_ptr<rudp::Conn>>> rudpPair() {
    const bool viaTun = tun != nullptr;
    auto one = bind(1, viaTun ? benchrudp::kSide1Ip : "127.0.0.2");
    auto two = bind(2, viaTun ? benchrudp::kSide2Ip : "127.0.0.3");
    if (!one || !two) return std::nullopt;
    Address toTwo = two->localAddress(), toOne = one->localAddress();
    if (!viaTun && !direct) {
      // The earlier proxy goes before a new one starts, which cuts the path of any pair made
      // through it. Without TUN only the latest pair of a Path can carry data, and the Path has to
      // outlive it.
      proxy.reset();
      auto started = lossyudp::LossyProxy::start({.a = {.bind = Address::parseIp("127.0.0.3").value(), .peer = one->localAddress()},
                                                  .b = {.bind = Address::parseIp("127.0.0.2").value(), .peer = two->localAddress()},
                                                  .aToB = there,
                                                  .bToA = back});
      if (!started) return std::nullopt;
      proxy = std::move(*started);
      toTwo = proxy->addressA();
      toOne = proxy->addressB();
    }
    auto quiet = [](std::string_view) {};
    auto a = punch::NewSession(one, toTwo, {.quiet = quiet});
    auto b = punch::NewSession(two, toOne, {.quiet = quiet});
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
  }

  std::optional<Pair> rudp() {
    auto ends = rudpPair();
    if (!ends) return std::nullopt;
    return benchstream::overStream(ends->first, ends->second);
  }

  // Side 1 dials and also sends, as in rudp(), so both carriers push their data in the same
  // direction. The listener is opened in the calling thread's own namespace; only the dial moves
  // into side 1.
  std::optional<Pair> tcp() {
    if (!tun) return std::nullopt;
    std::unique_ptr<base::net::TcpListener> listener;
    auto listened = base::net::TcpListener::listen(Address::parseIp(benchrudp::kSide2Ip).value());
    if (!listened) return std::nullopt;
    listener = std::move(*listened);
    // accept() blocks, so it waits on its own task while this thread dials. The task uses
    // `listener` by reference, and the get() below ends it before the listener goes out of scope.
    auto accepted = std::async(std::launch::async, [&] { return listener->accept(); });
    std::shared_ptr<base::net::TcpConn> dialled;
    (void)tun->inSide(1, [&] {
      auto conn = base::net::TcpConn::dial(listener->localAddress(), 10s);
      if (conn) dialled = std::move(*conn);
    });
    auto acceptedConn = accepted.get();
    if (!dialled || !acceptedConn) return std::nullopt;
    std::shared_ptr<base::net::TcpConn> receiver = std::move(*acceptedConn);
    (void)dialled->setNoDelay(true);
    return benchstream::overTcp(dialled, receiver);
  }
};

// The longest wait between two arrivals while an outage of 200 ms cuts both directions.
double stallAfterOutage(Path& path, bool useTcp, uint64_t seed) {
  // The delay applies to each direction: 500 us there and 500 us back make the 1 ms round trip.
  lossyudp::ImpairmentConfig config{.delay = 500us, .seed = seed};
  // The outage lasts from 2 s to 2.2 s, inside the 4 s run, so that arrivals on both sides of it
  // can bracket the gap.
  config.outages = {{2s, 2200ms}};
  path.impair(config);
  auto pair = useTcp ? path.tcp() : path.rudp();
  if (!pair) return -1;
  std::vector<Clock::time_point> arrivals;
  goodput(*pair, 4s, &arrivals);
  double longest = 0;
  // Only gaps between two arrivals count. With fewer than two the result stays 0, while -1 means
  // that no pair could be made.
  for (size_t i = 1; i < arrivals.size(); ++i) longest = std::max(longest, seconds(arrivals[i] - arrivals[i - 1]));
  return longest;
}

// Process CPU seconds per MB carried between two sessions on clean loopback (both ends, every task).
double cpuPerMegabyte() {
  Path direct;
  // No proxy in between: its forwarding would run in this process and be charged to the stream.
  direct.direct = true;
  auto ends = direct.rudpPair();
  if (!ends) return -1;
  auto [a, b] = *ends;
  // 64 MiB, or 67,108,864 bytes; the division at the end uses decimal megabytes, so a full run
  // counts as about 67.1 MB.
  constexpr size_t kTotal = 64u << 20;
  const double before = cpuSeconds();
  // The init-capture copies the shared pointer, so the thread holds its own reference to the
  // session.
  std::thread sender([a = a] {
    std::vector<uint8_t> message(kGoodputMessage, 1);
    for (size_t sent = 0; sent < kTotal; sent += message.size()) {
      if (!a->SendMessage(message)) return;
    }
  });
  size_t received = 0;
  (void)b->SetReadDeadline(Clock::now() + 120s);
  // A failed read, the 120 s deadline included, ends the loop early; the cost is then spread over
  // the bytes that did arrive, not over kTotal.
  while (received < kTotal) {
    auto message = b->ReadMessage();
    if (!message) break;
    received += message->size();
  }
  sender.join();
  (void)a->Close();
  (void)b->Close();
  return (cpuSeconds() - before) / (static_cast<double>(received) / 1e6);
}

// Fixed keys are enough here because the far end in sendCtrlOverRudp() counts messages without
// decrypting them. Each direction has its own key.
e2e::DirectionKeys benchKeys() {
  e2e::DirectionKeys keys;
  keys.send.fill(0x11);
  keys.receive.fill(0x22);
  return keys;
}

// X steps through 100 values and starts over: 0.25 for i = 0, 0.349 for i = 99, 0.25 again for i =
// 100. Neighbouring messages therefore always differ.
wire::Msg moveMessage(int i) {
  wire::Msg move;
  move.Kind = "move";
  move.X = 0.25 + (i % 100) * 0.001;
  move.Y = 0.75;
  return move;
}

// sendCtrl calls per second in batches of 256, each batch waiting until the far end has it all.
template <class Received>
double sendCtrlRate(viewerapp::client& link, Received received, base::Duration span) {
  // `sent` runs on across batches, so `received` must return a total that was zero when this call
  // began; a counter with a history needs its start value subtracted first.
  uint64_t sent = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < span) {
    for (int i = 0; i < 256; ++i) {
      if (!link.sendCtrl(moveMessage(static_cast<int>(sent++)))) return -1;
    }
    // Waiting for the far end keeps the figure from being merely the speed of filling a local
    // queue. The cap of 200,000 sleeps of at least 10 us, 2 s or more, stops lost messages from
    // hanging the bench; after it the outer loop goes on.
    for (int spins = 0; received() < sent && spins < 200'000; ++spins) std::this_thread::sleep_for(10us);
  }
  // The clock is read again, so the last batch and its wait are in the divisor even where they run
  // past `span`.
  return static_cast<double>(sent) / seconds(Clock::now() - start);
}

double sendCtrlOverRudp() {
  Path direct;
  direct.direct = true;
  auto ends = direct.rudpPair();
  if (!ends) return -1;
  auto [a, b] = *ends;
  auto link = viewerapp::client::make(std::make_shared<vtransport::RUDP>(a), {.quiet = [](std::string_view) {}});
  // The keys are installed directly because the far end is a bare session that would answer no
  // handshake. This comes before the counting thread starts, so the early return leaves no thread
  // unjoined.
  if (!link->installKeys(benchKeys(), "0000-0000", std::vector<uint8_t>(32))) return -1;
  std::atomic<uint64_t> counted{0};
  std::thread host([b = b, &counted] {
    while (b->ReadMessage()) counted.fetch_add(1);
  });
  const double rate = sendCtrlRate(*link, [&] { return counted.load(); }, 3s);
  link->close();
  (void)b->Close();
  // The thread leaves its loop only when ReadMessage() fails, which closing `b` brings about;
  // joining before the close could wait forever.
  host.join();
  return rate;
}

double sendCtrlOverWebSocket() {
  fakehost::Options options;
  options.logTraffic = false;
  auto host = fakehost::FakeHost::start(options);
  if (!host) return -1;
  ws::Dialer dialer;
  dialer.HandshakeTimeout = 10s;
  auto conn = dialer.Dial((*host)->url("/stream?device=bench&e2e=1&role=control"));
  if (!conn) return -1;
  std::shared_ptr<ws::Conn> shared = std::move(*conn);
  auto link = viewerapp::client::make(std::make_shared<vtransport::WS>(shared), {.quiet = [](std::string_view) {}});
  // The same options started the host, so both ends hold the same key for the handshake.
  if (!link->handshakeE2E(options.key)) return -1;
  // Taken after the handshake, so whatever the host counted up to here is left out and the rate
  // starts from zero.
  const uint64_t before = (*host)->inbound();
  const double rate = sendCtrlRate(*link, [&] { return (*host)->inbound() - before; }, 3s);
  link->close();
  return rate;
}

// 100 MB one way through lossyudp with the CI soak's impairments; SHA-256 of both ends compared.
void soak() {
  // Neither `tun` nor `direct` is set, so rudpPair() goes through the proxy, with the impairments
  // set on the next line.
  Path lossy;
  lossy.impair({.loss = 0.05, .reorderDepth = 3, .reorder = 0.1, .duplicate = 0.02, .jitter = 20ms, .seed = 5});
  auto ends = lossy.rudpPair();
  if (!ends) {
    std::printf("soak: could not set up\n");
    return;
  }
  auto [a, b] = *ends;
  constexpr size_t kTotal = 100'000'000;
  // Finishes the digest and frees the context, so each context may be passed in only once. The 32
  // bytes are the size of a SHA-256 digest.
  const auto digestOf = [](EVP_MD_CTX* context) {
    std::vector<uint8_t> out(32);
    EVP_DigestFinal_ex(context, out.data(), nullptr);
    EVP_MD_CTX_free(context);
    return out;
  };
  const auto start = Clock::now();
  auto sent = std::async(std::launch::async, [a = a, &digestOf] {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    // A xorshift generator with a fixed start makes the same bytes on each run. The start must not
    // be zero, since xorshift never leaves zero.
    uint64_t x = 88172645463325252ull;
    for (size_t total = 0, i = 0; total < kTotal; ++i) {
      // Sizes range from 0 to 256 KiB: i = 0 gives an empty message, i = 1 gives 40,503 bytes, and
      // i = 7 wraps to 283,521 - 262,145 = 21,376. The min trims the last message so that the
      // total is exactly kTotal.
      std::vector<uint8_t> message(std::min<size_t>(kTotal - total, (i * 40'503) % (256 * 1024 + 1)));
      for (auto& byte : message) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        byte = static_cast<uint8_t>(x);
      }
      // Hashed before the send, so a message that fails to go out is in the sender's digest and
      // the comparison comes out different.
      EVP_DigestUpdate(context, message.data(), message.size());
      total += message.size();
      if (!a->SendMessage(message)) break;
    }
    return digestOf(context);
  });
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  size_t received = 0;
  (void)b->SetReadDeadline(Clock::now() + 600s);
  while (received < kTotal) {
    auto message = b->ReadMessage();
    if (!message) break;
    EVP_DigestUpdate(context, message->data(), message->size());
    received += message->size();
  }
  // get() waits for the sender to finish. The digests cover the byte sequence alone: loss,
  // duplication or reordering of data would show, a shifted message boundary would not.
  const bool same = digestOf(context) == sent.get();
  const double took = seconds(Clock::now() - start);
  std::printf("soak: %zu of %zu bytes through lossyudp (5%% loss, 2%% duplicates, reorder depth 3, 0-20 ms jitter) "
              "in %.1f s (%s), SHA-256 %s\n",
              received, kTotal, took, mbps(static_cast<double>(received) / took).c_str(), same ? "equal" : "DIFFERENT");
  (void)a->Close();
  (void)b->Close();
}

}  // namespace

int main(int argc, char** argv) {
  // Namespaces first, while this process has one thread.
  bool lossyOnly = false;
  // Scanned by hand because the choice is needed before TunPath::make(), and the flags are parsed
  // only after it. Only the bare spellings match.
  for (int i = 1; i < argc; ++i) lossyOnly = lossyOnly || std::strcmp(argv[i], "-lossy") == 0 || std::strcmp(argv[i], "--lossy") == 0;
  Path path;
  std::string skipped;
  if (lossyOnly) {
    skipped = "-lossy given";
  } else if (auto tun = benchrudp::TunPath::make()) {
    path.tun = std::move(*tun);
  } else {
    skipped = tun.error().text();
  }

  int goodputSeconds = 10;
  int latencySeconds = 5;
  int seed = 7;
  bool lossyFlag = false;
  base::FlagSet flags("zvn_bench_rudp");
  flags.intFlag("seconds", &goodputSeconds, "seconds of each goodput run");
  flags.intFlag("latency-seconds", &latencySeconds, "seconds of each latency run");
  flags.intFlag("seed", &seed, "seed of the impairments");
  // Registered so that parse() accepts the flag and the usage text lists it; the choice itself was
  // made from `lossyOnly` above.
  flags.boolFlag("lossy", &lossyFlag, "run rudp through lossyudp even where namespaces work (no TCP)");
  const auto outcome = flags.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed || goodputSeconds <= 0 || latencySeconds <= 0) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  const auto goodputSpan = std::chrono::seconds(goodputSeconds);
  const auto latencySpan = std::chrono::seconds(latencySeconds);

  if (path.tun) {
    std::printf("path: two network namespaces joined by TUN devices, one user-space forwarder, seed %d\n", seed);
  } else {
    std::printf("path: lossyudp on loopback, seed %d\ntcp anchor skipped: %s\n", seed, skipped.c_str());
  }
  std::printf("%-6s %-5s | %-12s %-12s %-16s | %-9s %-9s | %s\n", "RTT", "loss", "rudp", "TCP", "rudp ceiling", "rudp p99",
              "TCP p99", "goal");
  for (int rttMs : {1, 50}) {
    for (double loss : {0.0, 0.01, 0.05}) {
      // Half the round trip in each direction: 50 ms becomes 50 x 500 = 25,000 us one way. The
      // same settings and seed are given again before each of the cell's runs, and each run gets a
      // new pair, so no backlog of the goodput run reaches the latency run.
      path.impair({.loss = loss, .delay = std::chrono::microseconds(rttMs * 500), .seed = static_cast<uint64_t>(seed)});
      auto rudpPair = path.rudp();
      const double rudpGoodput = rudpPair ? goodput(*rudpPair, goodputSpan) : -1;
      path.impair({.loss = loss, .delay = std::chrono::microseconds(rttMs * 500), .seed = static_cast<uint64_t>(seed)});
      auto rudpLatencyPair = path.rudp();
      const double rudpP99 = rudpLatencyPair ? latencyP99(*rudpLatencyPair, latencySpan) : -1;
      double tcpGoodput = -1, tcpP99 = -1;
      if (path.tun) {
        path.impair({.loss = loss, .delay = std::chrono::microseconds(rttMs * 500), .seed = static_cast<uint64_t>(seed)});
        if (auto tcpPair = path.tcp()) tcpGoodput = goodput(*tcpPair, goodputSpan);
        path.impair({.loss = loss, .delay = std::chrono::microseconds(rttMs * 500), .seed = static_cast<uint64_t>(seed)});
        if (auto tcpPair = path.tcp()) tcpP99 = latencyP99(*tcpPair, latencySpan);
      }
      // 281,600 bytes per round trip: 5.632 MB/s at 50 ms and 281.6 MB/s at 1 ms. Only the 50 ms
      // value is printed and used in the goal.
      const double ceiling = kWindowBytes / (rttMs / 1000.0);
      std::string goal = "no TCP figure";
      if (tcpGoodput > 0 && tcpP99 > 0) {
        // At 50 ms, TCP at 8 MB/s puts the target at the 5.632 MB/s ceiling, and the row says so;
        // TCP at 3 MB/s leaves it at 3.
        const double target = rttMs == 50 ? std::min(tcpGoodput, ceiling) : tcpGoodput;
        const bool goodputMet = rudpGoodput >= target;
        // A failed latency run is -1 and would pass the upper bound, hence the check for zero or
        // more. A failed goodput run needs none, as -1 is below any positive target.
        const bool latencyMet = rudpP99 >= 0 && rudpP99 <= 2 * tcpP99;
        goal = std::string(goodputMet ? "goodput met" : "goodput MISSED") + (rttMs == 50 && tcpGoodput > ceiling ? " (vs ceiling)" : "") +
               ", " + (latencyMet ? "p99 met" : "p99 MISSED");
      }
      std::printf("%-6s %-5s | %-12s %-12s %-16s | %-9s %-9s | %s\n", base::format("%d ms", rttMs).c_str(),
                  base::format("%d %%", static_cast<int>(loss * 100)).c_str(), mbps(rudpGoodput).c_str(),
                  tcpGoodput < 0 ? "-" : mbps(tcpGoodput).c_str(), rttMs == 50 ? mbps(ceiling).c_str() : "",
                  ms(rudpP99).c_str(), ms(tcpP99).c_str(), goal.c_str());
      // Shows each row as soon as its cell is done, even when the output goes to a pipe or a file,
      // where stdout is buffered in blocks.
      std::fflush(stdout);
    }
  }
  // This replaces the path's impairments, so it has to follow the table.
  const double rudpStall = stallAfterOutage(path, false, static_cast<uint64_t>(seed));
  const double tcpStall = path.tun ? stallAfterOutage(path, true, static_cast<uint64_t>(seed)) : -1;
  std::printf("200 ms outage at 1 ms RTT, longest gap between arrivals: rudp %s, TCP %s\n", ms(rudpStall).c_str(),
              ms(tcpStall).c_str());
  std::printf("CPU per MB over clean loopback (both ends, all tasks): %.2f ms\n", cpuPerMegabyte() * 1e3);
  // C++ leaves the order of the two measurements open, as both are arguments of one call. Each
  // builds its own sessions, so either order works.
  std::printf("sendCtrl over RUDP: %.0f msg/s; over WS to the fake host: %.0f msg/s\n", sendCtrlOverRudp(),
              sendCtrlOverWebSocket());
  const char* soakFlag = std::getenv("ZVN_SOAK");
  if (soakFlag != nullptr && std::string(soakFlag) == "1") soak();
  return 0;
}
