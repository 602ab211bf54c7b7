// zvn-fakereflector: the fake UDP reflector as a program, for trying a NAT classification or a
// punch against a reflector on this machine.
//
//   zvn-fakereflector -listen 127.0.0.4:9153 -mode per-destination
//   zvn-fakereflector -listen 192.0.2.1:9153 -allow 198.51.100.2,203.0.113.2   (namespaces)
//
// Serves on the listen port and the next one. Answers loopback sources, and those of -allow. Modes: same, per-destination, second-silent,
// silent, bad-text, other-port, first-source-different. Prints both addresses, then runs until
// SIGINT or SIGTERM and prints how many probes each port answered.
#include <signal.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/flags.h"
#include "fakereflector/fake_reflector.h"

namespace {

using fakereflector::ReflectorMode;

constexpr std::pair<const char*, ReflectorMode> kModes[] = {
    {"same", ReflectorMode::SameMapping},
    {"per-destination", ReflectorMode::MappingPerDestination},
    {"second-silent", ReflectorMode::SecondPortSilent},
    {"silent", ReflectorMode::Silent},
    {"bad-text", ReflectorMode::BadText},
    {"other-port", ReflectorMode::AnswerFromOtherPort},
    {"first-source-different", ReflectorMode::DifferentFirstSourceOnly},
};

int run(const std::vector<std::string>& args) {
  std::string listen = "127.0.0.4:9153";
  std::string mode = "same";
  bool lineEnd = false;
  std::string allowList;
  base::FlagSet flags("zvn-fakereflector");
  flags.stringFlag("listen", &listen, "address of the first port (the second is the next port; port 0: any free pair)");
  flags.stringFlag("mode", &mode, "same, per-destination, second-silent, silent, bad-text, other-port, first-source-different");
  flags.boolFlag("crlf", &lineEnd, "end every answer with CR LF");
  flags.stringFlag("allow", &allowList, "comma-separated IPs it may answer besides loopback (namespace ends)");
  const auto outcome = flags.parse(args);
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  fakereflector::ReflectorOptions options;
  options.lineEnd = lineEnd;
  bool known = false;
  for (const auto& [name, value] : kModes) {
    if (mode == name) {
      options.mode = value;
      known = true;
    }
  }
  if (!known) {
    std::fprintf(stderr, "zvn-fakereflector: unknown mode \"%s\"\n", mode.c_str());
    return 2;
  }
  auto address = base::net::Address::parse(listen);
  if (!address) {
    std::fprintf(stderr, "zvn-fakereflector: %s\n", address.error().text().c_str());
    return 2;
  }
  options.bind = *address;
  auto allowed = fakereflector::parseAllowList(allowList);
  if (!allowed) {
    std::fprintf(stderr, "zvn-fakereflector: -allow: %s\n", allowed.error().text().c_str());
    return 2;
  }
  options.alsoAllowed = std::move(*allowed);

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto reflector = fakereflector::FakeReflector::start(options);
  if (!reflector) {
    std::fprintf(stderr, "zvn-fakereflector: %s\n", reflector.error().text().c_str());
    return 1;
  }
  std::printf("reflector on %s and %s\n", (*reflector)->address().toString().c_str(),
              (*reflector)->secondAddress().toString().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  for (int port = 0; port < 2; ++port)
    std::printf("port %d: %llu probes, %llu answers\n", port + 1,
                static_cast<unsigned long long>((*reflector)->probes(port)),
                static_cast<unsigned long long>((*reflector)->answers(port)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
