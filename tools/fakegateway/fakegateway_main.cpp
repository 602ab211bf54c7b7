// zvn-fakegateway: a fake router on this machine for trying the viewer's port mapping by hand:
// an SSDP responder, a UPnP IGD and a NAT-PMP/PCP gateway, all on one address.
//
//   zvn-fakegateway -listen 127.0.0.1 -refusals 1 -natpmp silent
//
// Prints where each part listens, then runs until SIGINT or SIGTERM and prints the SOAP calls
// and gateway datagrams it received. The IGD listens on a free port; the SSDP responder and the
// gateway on the ports given (0: free ones).
#include <signal.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/flags.h"
#include "fakegateway/fake_gateway.h"

namespace {

using fakegateway::GatewayMode;

// The words accepted for a mode, matched exactly as written here. Both protocol flags are looked
// up in this one table, so a new GatewayMode needs a row here before it can be picked on the
// command line.
constexpr std::pair<const char*, GatewayMode> kModes[] = {
    {"success", GatewayMode::Success},       {"result-code", GatewayMode::ResultCode},
    {"wrong-version", GatewayMode::WrongVersion}, {"wrong-opcode", GatewayMode::WrongOpcode},
    {"short", GatewayMode::Short},           {"port-zero", GatewayMode::PortZero},
    {"wrong-nonce", GatewayMode::WrongNonce}, {"zero-address", GatewayMode::ZeroAddress},
    {"mapped-only", GatewayMode::MappedOnly}, {"silent", GatewayMode::Silent},
};

// Compares by text, not by pointer, since name is a std::string. On a miss it prints the name to
// stderr and leaves *mode as it was, so the caller must check the result.
bool modeNamed(const std::string& name, GatewayMode* mode) {
  for (const auto& [text, value] : kModes) {
    if (name == text) {
      *mode = value;
      return true;
    }
  }
  std::fprintf(stderr, "zvn-fakegateway: unknown mode \"%s\"\n", name.c_str());
  return false;
}

// Returns the exit status: 0 after a stop signal or for help, 1 when one of the fakes cannot
// start, 2 for bad flags, modes, ports or address.
int run(const std::vector<std::string>& args) {
  std::string listen = "127.0.0.1";
  int ssdpPort = 0;
  int gatewayPort = 0;
  int refusals = 0;
  std::string natpmp = "success";
  std::string pcp = "success";
  base::FlagSet flags("zvn-fakegateway");
  flags.stringFlag("listen", &listen, "IP address to serve on");
  flags.intFlag("ssdp-port", &ssdpPort, "UDP port of the SSDP responder (0: any free port)");
  flags.intFlag("gateway-port", &gatewayPort, "UDP port of the NAT-PMP/PCP gateway (0: any free port)");
  flags.intFlag("refusals", &refusals, "AddPortMapping calls refused with fault 718 before one is accepted");
  flags.stringFlag("natpmp", &natpmp, "NAT-PMP behaviour: success, result-code, wrong-version, wrong-opcode, short, port-zero, mapped-only, silent");
  flags.stringFlag("pcp", &pcp, "PCP behaviour: success, result-code, wrong-version, wrong-opcode, short, port-zero, wrong-nonce, zero-address, silent");
  const auto outcome = flags.parse(args);
  if (outcome.kind != base::FlagSet::Outcome::Kind::Parsed) {
    if (!outcome.error.empty()) std::fprintf(stderr, "%s\n", outcome.error.c_str());
    std::fprintf(stderr, "%s", flags.usage().c_str());
    return outcome.kind == base::FlagSet::Outcome::Kind::Help ? 0 : 2;
  }
  fakegateway::GatewayScript gatewayScript;
  // The NAT-PMP name is looked up first and || stops at a miss, so two bad names give one message.
  if (!modeNamed(natpmp, &gatewayScript.natpmp) || !modeNamed(pcp, &gatewayScript.pcp)) return 2;
  // Checked before the casts to uint16_t below, which would wrap silently: 70000 would become
  // 4464, and 65536 would become 0, which asks for any free port.
  if (ssdpPort < 0 || ssdpPort > 65535 || gatewayPort < 0 || gatewayPort > 65535) {
    std::fprintf(stderr, "zvn-fakegateway: ports lie in 0..65535\n");
    return 2;
  }
  auto ip = base::net::Address::parseIp(listen);
  if (!ip) {
    std::fprintf(stderr, "zvn-fakegateway: %s\n", ip.error().text().c_str());
    return 2;
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before the fakes start, because new threads inherit the mask. Otherwise a SIGINT could
  // reach one of them and end the process by its default action, before the summary is printed.
  // sigwait below then collects the pending signal.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto igd = fakegateway::FakeIgd::start({.refusals = refusals}, *ip);
  if (!igd) {
    std::fprintf(stderr, "zvn-fakegateway: igd: %s\n", igd.error().text().c_str());
    return 1;
  }
  // The IGD has to be up first: it listens on a free port, and the SSDP answer carries the URL
  // with that port.
  auto ssdp = fakegateway::FakeSsdpResponder::start({fakegateway::ssdpAnswer((*igd)->descriptionURL())}, base::Duration::zero(),
                                                    ip->withPort(static_cast<uint16_t>(ssdpPort)));
  auto gateway = fakegateway::FakeNatGateway::start(gatewayScript, ip->withPort(static_cast<uint16_t>(gatewayPort)));
  if (!ssdp || !gateway) {
    std::fprintf(stderr, "zvn-fakegateway: %s\n", (!ssdp ? ssdp.error() : gateway.error()).text().c_str());
    return 1;
  }
  std::printf("ssdp on %s\nigd description %s\nnat-pmp/pcp gateway on %s\n", (*ssdp)->address().toString().c_str(),
              (*igd)->descriptionURL().c_str(), (*gateway)->address().toString().c_str());
  // Into a pipe or file stdout is fully buffered; without the flush a script waiting for the
  // addresses would see nothing while the program runs.
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  std::printf("%zu searches\n", (*ssdp)->searches().size());
  for (const auto& request : (*igd)->requests()) std::printf("soap %s %s\n", request.path.c_str(), request.soapAction.c_str());
  std::printf("%zu gateway datagrams\n", (*gateway)->received().size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
