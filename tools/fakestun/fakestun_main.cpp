// zvn-fakestun: the fake STUN server as a program (fake_stun.h), for a router in a network
// namespace that asks for its public address.
//
//   zvn-fakestun -primary 192.0.2.1 -alternate 192.0.2.2 -port 3478 -allow 198.51.100.2
//
// Prints its primary address, then runs until SIGINT or SIGTERM and prints how many it answered.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/flags.h"
#include "fakestun/fake_stun.h"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "zvn-fakestun: %s\n", text.c_str());
  return 2;
}

int run(const std::vector<std::string>& args) {
  std::string primary = "127.0.0.1";
  std::string alternate = "127.0.0.2";
  std::string allow;
  int port = fakestun::kStunPort;
  base::FlagSet flags("zvn-fakestun");
  flags.stringFlag("primary", &primary, "IP of the primary address");
  flags.stringFlag("alternate", &alternate, "IP answers come from when the request asks for another IP");
  flags.intFlag("port", &port, "the primary port (the other port is the next one)");
  flags.stringFlag("allow", &allow, "comma-separated IPs it may answer besides loopback");
  const auto outcome = flags.parse(args);
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    // Asking for help counts as success. A flag error exits with 2, as a bad value does through
    // fail(), while a server that cannot start exits with 1.
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  // The check runs on the int, before the cast, where 65536 would become port 0. 65535 is refused
  // because the other port is the next one up.
  if (port < 1 || port > 65534) return fail("-port is 1 to 65534");
  fakestun::StunOptions options;
  options.port = static_cast<uint16_t>(port);
  auto first = base::net::Address::parseIp(primary);
  auto second = base::net::Address::parseIp(alternate);
  auto allowed = fakereflector::parseAllowList(allow);
  if (!first || !second || !allowed) return fail("bad address");
  options.primary = *first;
  options.alternate = *second;
  options.alsoAllowed = *allowed;

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before start() so that the reader threads inherit the mask. A signal then stays
  // pending for sigwait below instead of ending the process before the count is printed.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto stun = fakestun::FakeStun::start(options);
  if (!stun) {
    std::fprintf(stderr, "zvn-fakestun: %s\n", stun.error().text().c_str());
    return 1;
  }
  std::printf("stun on %s\n", (*stun)->address().toString().c_str());
  // Output to a pipe is fully buffered, so without the flush a script waiting for this line would
  // see nothing until exit.
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  // The readers still run while the count is read; the destructor of stun closes the sockets and
  // joins them on return.
  std::printf("answered %llu\n", static_cast<unsigned long long>((*stun)->answered()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
