// zvn-fakerelay: the fake relay as a program, for trying the viewer (or a fake host) against a
// relay on this machine.
//
//   zvn-fakerelay -listen 127.0.0.1:9151,127.0.0.1:9161
//   zvn-fakerelay -listen 127.0.0.1:9151 -tls-listen 127.0.0.1:9443 -tls-cert server.pem -tls-key server.key
//
// Each listen address is one endpoint of the same relay (they share hosts and sessions), so a
// viewer given two of them can fail over from one to the other. The endpoint URLs are printed one
// per line; the program runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/net/address.h"
#include "base/text.h"
#include "fakerelay/fake_relay.h"
#include "wstest/test_pki.h"

namespace {

int run(const std::vector<std::string>& args) {
  std::string listen = "127.0.0.1:9151";
  std::string tlsListen;
  std::string tlsCert;
  std::string tlsKey;
  std::string signingKey;  // empty: the build's key, which is never printed
  int pingSeconds = 30;
  int maxViewers = 8;
  bool noise = false;
  bool batchAsSingle = false;
  base::FlagSet flags("zvn-fakerelay");
  flags.stringFlag("listen", &listen, "plain endpoints, comma-separated addresses (path /ws)");
  flags.stringFlag("tls-listen", &tlsListen, "TLS endpoints, comma-separated addresses (path /relay)");
  flags.stringFlag("tls-cert", &tlsCert, "PEM certificate of the TLS endpoints");
  flags.stringFlag("tls-key", &tlsKey, "PEM private key of the TLS endpoints");
  flags.stringFlag("signing-key", &signingKey, "token signing key (empty: the build's key)");
  flags.intFlag("ping", &pingSeconds, "seconds between pings on a watch");
  flags.intFlag("max-viewers", &maxViewers, "viewers per host before \"busy\"");
  flags.boolFlag("noise", &noise, "send messages a viewer must skip before every answer");
  flags.boolFlag("batch-as-single", &batchAsSingle, "answer a batch probe with one bool, as an older relay");
  const auto outcome = flags.parse(args);
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  if (pingSeconds <= 0 || maxViewers <= 0) {
    std::fprintf(stderr, "zvn-fakerelay: -ping and -max-viewers must be positive\n");
    return 2;
  }

  // Signals are taken with sigwait below, so block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ws::SslCtxPtr tls;
  if (!tlsListen.empty()) {
    wstest::TestPki files;
    files.certFile = tlsCert;
    files.keyFile = tlsKey;
    auto context = wstest::serverContext(files);
    if (!context) {
      std::fprintf(stderr, "zvn-fakerelay: %s\n", context.error().text().c_str());
      return 1;
    }
    tls = std::move(*context);
  }

  fakerelay::Options options;
  if (!signingKey.empty()) options.signingKey = signingKey;
  options.pingInterval = std::chrono::seconds(pingSeconds);
  options.maxViewersPerHost = static_cast<size_t>(maxViewers);
  fakerelay::FakeRelay relay(options);
  relay.setNoise(noise);
  relay.setBatchProbeAsSingle(batchAsSingle);

  struct Planned {
    std::string address;
    bool tls;
  };
  std::vector<Planned> planned;
  for (const std::string& address : base::split(listen, ",")) {
    if (!base::trimSpace(address).empty()) planned.push_back({std::string(base::trimSpace(address)), false});
  }
  for (const std::string& address : base::split(tlsListen, ",")) {
    if (!base::trimSpace(address).empty()) planned.push_back({std::string(base::trimSpace(address)), true});
  }
  for (const Planned& plan : planned) {
    auto address = base::net::Address::parse(plan.address);
    if (!address) {
      std::fprintf(stderr, "zvn-fakerelay: %s\n", address.error().text().c_str());
      return 2;
    }
    fakerelay::EndpointOptions endpointOptions;
    endpointOptions.address = *address;
    endpointOptions.tls = plan.tls ? tls.get() : nullptr;
    endpointOptions.path = plan.tls ? "/relay" : "/ws";
    auto endpoint = relay.listen(endpointOptions);
    if (!endpoint) {
      std::fprintf(stderr, "zvn-fakerelay: listen %s: %s\n", plan.address.c_str(), endpoint.error().text().c_str());
      return 1;
    }
    std::printf("%s\n", (*endpoint)->url().c_str());
  }
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run(args);
}
