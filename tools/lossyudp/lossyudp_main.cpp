// zvn-lossyudp: a UDP proxy on this machine that loses, reorders, duplicates and delays, for
// trying two reliable-UDP ends (or anything over UDP) against a bad network without netem.
//
//   zvn-lossyudp -listen 127.0.0.1:9000 -target 127.0.0.1:9001 -loss 5 -duplicate 2
//                -reorder-depth 3 -reorder 10 -jitter-ms 20 -seed 7     (one line)
//
// The client sends to the listen address; the proxy forwards to the target from a socket of its
// own and sends the target's answers back to the client's latest address. Percentages are
// decimal numbers; the same seed gives the same impairments for the same traffic. Prints the
// two addresses, then runs until SIGINT or SIGTERM and prints what it did per direction.
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/net/address.h"
#include "lossyudp/proxy.h"

namespace {

bool parsePercent(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 || value > 100) return false;
  out = value / 100;
  return true;
}

int run(const std::vector<std::string>& args) {
  std::string listen = "127.0.0.1:9000";
  std::string target;
  std::string loss = "0", burst = "0", duplicate = "0", reorder = "10";
  int burstLength = 0, reorderDepth = 0, delayMs = 0, jitterMs = 0, seed = 1;
  base::FlagSet flags("zvn-lossyudp");
  flags.stringFlag("listen", &listen, "address the client sends to");
  flags.stringFlag("target", &target, "address the datagrams go on to");
  flags.stringFlag("loss", &loss, "percent of datagrams lost");
  flags.stringFlag("burst", &burst, "percent of datagrams that start a burst of losses");
  flags.intFlag("burst-length", &burstLength, "datagrams lost in a row per burst");
  flags.stringFlag("duplicate", &duplicate, "percent of datagrams that arrive twice");
  flags.intFlag("reorder-depth", &reorderDepth, "later datagrams that overtake a held one (0: no reordering)");
  flags.stringFlag("reorder", &reorder, "percent of datagrams held back when reordering");
  flags.intFlag("delay-ms", &delayMs, "one-way delay in milliseconds");
  flags.intFlag("jitter-ms", &jitterMs, "extra delay, uniform from 0 to this, in milliseconds");
  flags.intFlag("seed", &seed, "seed of the impairments (the other direction uses seed + 1)");
  const auto outcome = flags.parse(args);
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  lossyudp::ImpairmentConfig config;
  if (!parsePercent(loss, config.loss) || !parsePercent(burst, config.burstStart) ||
      !parsePercent(duplicate, config.duplicate) || !parsePercent(reorder, config.reorder)) {
    std::fprintf(stderr, "zvn-lossyudp: percentages are numbers from 0 to 100\n");
    return 2;
  }
  if (burstLength < 0 || reorderDepth < 0 || delayMs < 0 || jitterMs < 0) {
    std::fprintf(stderr, "zvn-lossyudp: lengths, depths and times must not be negative\n");
    return 2;
  }
  config.burstLength = burstLength;
  config.reorderDepth = reorderDepth;
  config.delay = std::chrono::milliseconds(delayMs);
  config.jitter = std::chrono::milliseconds(jitterMs);
  config.seed = static_cast<uint64_t>(seed);
  auto listenAddress = base::net::Address::parse(listen);
  auto targetAddress = base::net::Address::parse(target);
  if (!listenAddress || !targetAddress) {
    std::fprintf(stderr, "zvn-lossyudp: %s\n",
                 (!listenAddress ? listenAddress.error() : targetAddress.error()).text().c_str());
    return 2;
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  lossyudp::ImpairmentConfig back = config;
  back.seed = config.seed + 1;
  auto proxy = lossyudp::LossyProxy::start(
      {.a = {.bind = *listenAddress},
       .b = {.bind = base::net::Address::any(targetAddress->family()), .peer = *targetAddress},
       .aToB = config,
       .bToA = back});
  if (!proxy) {
    std::fprintf(stderr, "zvn-lossyudp: %s\n", proxy.error().text().c_str());
    return 1;
  }
  std::printf("listening on %s, forwarding from %s to %s\n", (*proxy)->addressA().toString().c_str(),
              (*proxy)->addressB().toString().c_str(), targetAddress->toString().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  for (auto side : {lossyudp::Side::A, lossyudp::Side::B}) {
    const auto stats = (*proxy)->stats(side);
    std::printf("%s: %llu in, %llu lost, %llu duplicated, %llu reordered, %llu out\n",
                side == lossyudp::Side::A ? "client to target" : "target to client",
                static_cast<unsigned long long>(stats.admitted), static_cast<unsigned long long>(stats.lost),
                static_cast<unsigned long long>(stats.duplicated), static_cast<unsigned long long>(stats.reordered),
                static_cast<unsigned long long>(stats.delivered));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
