/*
 * Builds a small internet out of five network namespaces and starts the programs that live in it.
 * make() runs the stages in a fixed order: namespaces, WAN links, LAN pairs and NAT rules, then
 * relay, reflector, optional port-mapping daemon and fake host. Each program must print an
 * expected phrase before the next one starts, since later ones are given the addresses of earlier
 * ones. The first step that fails ends the build, and the destructor then takes down whatever
 * exists, so it has to cope with members that are still null.
 */
#include "natlab/lab.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/format.h"

namespace natlab {

namespace {

// How often a start waits for a program's first words, and how long between looks.
constexpr int kReadyChecks = 1000;
// 1000 checks of 10 ms each give a program about ten seconds, plus the time the checks themselves
// take.
constexpr auto kReadyCheckPeriod = std::chrono::milliseconds(10);
// How long a stopped program may take to end before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);

// Searches the whole output on each look, so a marker printed before the first look, or in two
// pieces, is still found.
base::Status awaitOutput(const base::Process& process, std::string_view marker, std::string_view what) {
  for (int check = 0; check < kReadyChecks; ++check) {
    const std::string output = process.output();
    if (output.find(marker) != std::string::npos) return base::ok();
    std::this_thread::sleep_for(kReadyCheckPeriod);
  }
  return base::fail(base::format("natlab: %s never said %q: %s", what, marker, process.output()));
}

// A null pointer is a program that never started, and nothing happens. The pointer is not reset,
// so the output stays readable afterwards; a daemon stopped early through stopMiniupnpd() passes
// through here again in the destructor.
void stop(std::unique_ptr<base::Process>& process) {
  if (!process) return;
  (void)process->signal(SIGTERM);
  if (!process->wait(kStopGrace)) (void)process->kill();
  (void)process->wait(kStopGrace);
}

// The device names are left at RouterPlan's defaults, wan0 and lan0. build() gives both routers'
// devices these names, so a rename there has to reach the plan too, or the rules match no traffic.
RouterPlan planOf(Side side) {
  if (side == Side::Viewer) return {.wanIp = kViewerRouterWan, .lanNet = kViewerLanNet, .lanHost = kViewerIp};
  return {.wanIp = kHostRouterWan, .lanNet = kHostLanNet, .lanHost = kHostIp};
}

// miniupnpd's own table and chains, as Debian's nft_init.sh makes them.
constexpr const char* kMiniupnpdTable =
    "table inet miniupnpd {\n"
    "  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }\n"
    "  chain miniupnpd { }\n"
    "  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }\n"
    "  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }\n"
    "  chain prerouting_miniupnpd { }\n"
    "  chain postrouting_miniupnpd { }\n"
    "}\n";

}  // namespace

base::Result<std::unique_ptr<NatLab>> NatLab::make(LabOptions options) {
  ZVN_TRY_VOID(labPrerequisites());
  std::unique_ptr<NatLab> lab(new NatLab());
  lab->options_ = std::move(options);
  ZVN_TRY_VOID(lab->build());
  ZVN_TRY_VOID(lab->startServices());
  return lab;
}

// Takes things down in reverse dependency: the host before the relay it is attached to, programs
// before the links and namespaces they run in, links before the namespaces they join. The scratch
// folder goes last, after the daemon that uses it; the error_code overload reports a failed
// removal without throwing out of a destructor.
NatLab::~NatLab() {
  stop(host_);
  stop(miniupnpd_);
  for (auto& service : services_) stop(service);
  viewerWan_.reset();
  hostWan_.reset();
  viewerLan_.reset();
  hostLan_.reset();
  viewerRouter_.reset();
  hostRouter_.reset();
  wan_.reset();
  if (!scratch_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
}

base::Status NatLab::build() {
  ZVN_TRY(wan_, Namespace::make("wan"));
  ZVN_TRY(viewerRouter_, Namespace::make("viewer router"));
  ZVN_TRY(hostRouter_, Namespace::make("host router"));
  ZVN_TRY(viewerLan_, Namespace::make("viewer LAN"));
  ZVN_TRY(hostLan_, Namespace::make("host LAN"));
  // Only the WAN and the routers pass on packets that are not their own; the LAN namespaces are
  // end points.
  for (const Namespace* forwarding : {wan_.get(), viewerRouter_.get(), hostRouter_.get()})
    ZVN_TRY_VOID(forwarding->run({"sysctl", "-qw", "net.ipv4.ip_forward=1"}));
  // On loopback the service addresses belong to neither WAN link, so both routers reach the same
  // ones.
  for (const char* ip : {kServicesIp, kServicesAlternateIp})
    ZVN_TRY_VOID(wan_->run({"ip", "addr", "add", std::string(ip) + "/32", "dev", "lo"}));

  // Both routers can call their end wan0 because each has its own namespace, but the far ends
  // share the WAN's and need different names.
  ZVN_TRY(viewerWan_, WanLink::make(*viewerRouter_, {"wan0", kViewerRouterWan}, *wan_, {"ra", kViewerRouterWanPeer}));
  ZVN_TRY(hostWan_, WanLink::make(*hostRouter_, {"wan0", kHostRouterWan}, *wan_, {"rb", kHostRouterWanPeer}));
  struct Lan {
    const Namespace& router;
    const Namespace& lan;
    const char* routerIp;
    const char* hostIp;
  };
  for (const Lan& lan : {Lan{*viewerRouter_, *viewerLan_, kViewerRouterLan, kViewerIp},
                         Lan{*hostRouter_, *hostLan_, kHostRouterLan, kHostIp}}) {
    // A TUN link has no neighbours to resolve, so the device alone is enough for the route,
    // without a gateway. wan0 must exist by now, which is why the WAN links come first.
    ZVN_TRY_VOID(lan.router.run({"ip", "route", "add", "default", "dev", "wan0"}));
    // Made inside the router, the far end moved straight into the LAN's namespace: the pair never
    // appears among this machine's own interfaces.
    ZVN_TRY_VOID(lan.router.run({"ip", "link", "add", "lan0", "type", "veth", "peer", "name", "eth0", "netns",
                                 std::to_string(lan.lan.holderPid())}));
    ZVN_TRY_VOID(lan.router.run({"ip", "addr", "add", std::string(lan.routerIp) + "/24", "dev", "lan0"}));
    ZVN_TRY_VOID(lan.router.run({"ip", "link", "set", "lan0", "up"}));
    ZVN_TRY_VOID(lan.lan.run({"ip", "addr", "add", std::string(lan.hostIp) + "/24", "dev", "eth0"}));
    ZVN_TRY_VOID(lan.lan.run({"ip", "link", "set", "eth0", "up"}));
    // The kernel accepts a gateway only if it is already reachable: the /24 address and the raised
    // link above provide that route.
    ZVN_TRY_VOID(lan.lan.run({"ip", "route", "add", "default", "via", lan.routerIp}));
  }
  ZVN_TRY_VOID(setNat(Side::Viewer, options_.viewerNat));
  ZVN_TRY_VOID(setNat(Side::Host, options_.hostNat));
  return base::ok();
}

// NAT chains see only the first packet of a connection, so a tracked UDP flow would keep the
// mapping it got under the old rules. The new rules go in before the flush, so that a flow
// starting again right after it already meets them.
base::Status NatLab::setNat(Side side, NatBehaviour behaviour) {
  const Namespace& router = this->router(side);
  ZVN_TRY_VOID(router.run({"nft", "-f", "-"}, natRules(behaviour, planOf(side))));
  // "conntrack -D" says it deleted nothing with status 1 when the table was empty already.
  (void)router.run({"conntrack", "-D", "-p", "udp"});
  return base::ok();
}

base::Status NatLab::forwardTcp(Side side, int port) {
  const RouterPlan plan = planOf(side);
  ZVN_TRY_VOID(router(side).run({"nft", "add", "rule", "ip", "natlab", "prerouting", "iifname", plan.wanDevice, "tcp",
                                 "dport", std::to_string(port), "dnat", "to", plan.lanHost}));
  return base::ok();
}

lossyudp::ImpairmentStats NatLab::wanStats(Side side, bool out) const {
  // Direction 0 leaves the router and 1 enters it, the order in which impairWan passes its two
  // configs.
  return (side == Side::Viewer ? viewerWan_ : hostWan_)->stats(out ? 0 : 1);
}

void NatLab::impairWan(Side side, const lossyudp::ImpairmentConfig& out, const lossyudp::ImpairmentConfig& in) {
  (side == Side::Viewer ? viewerWan_ : hostWan_)->impair(out, in);
}

std::string NatLab::relayUrl() const { return base::format("ws://%s:%d/ws", kServicesIp, kRelayPort); }

base::net::Address NatLab::reflector() const {
  return base::net::Address::parseIp(kServicesIp, static_cast<uint16_t>(kReflectorPort)).value();
}

// Empty when the lab was made without the host.
std::string NatLab::hostOutput() const { return host_ ? host_->output() : ""; }
std::string NatLab::miniupnpdOutput() const { return miniupnpd_ ? miniupnpd_->output() : ""; }
void NatLab::stopMiniupnpd() { stop(miniupnpd_); }

base::Status NatLab::startServices() {
  const std::string routers = std::string(kViewerRouterWan) + "," + kHostRouterWan;
  ZVN_TRY(auto relay, wan_->start({options_.programs.fakerelay, "-listen", base::format("%s:%d", kServicesIp, kRelayPort)}));
  ZVN_TRY_VOID(awaitOutput(*relay, relayUrl(), "zvn-fakerelay"));
  services_.push_back(std::move(relay));
  ZVN_TRY(auto reflecting, wan_->start({options_.programs.fakereflector, "-listen",
                                        base::format("%s:%d", kServicesIp, kReflectorPort), "-allow", routers}));
  ZVN_TRY_VOID(awaitOutput(*reflecting, "reflector on", "zvn-fakereflector"));
  services_.push_back(std::move(reflecting));
  if (options_.miniupnpd) ZVN_TRY_VOID(startMiniupnpd());
  if (!options_.host) return base::ok();
  std::vector<std::string> argv = {options_.programs.fakehost,
                                   "--port", "0",
                                   "--id", kHostId,
                                   "--relay", relayUrl(),
                                   "--punch-bind", kHostIp,
                                   "--punch-reflector", reflector().toString(),
                                   "--punch-allow", routers};
  argv.insert(argv.end(), options_.hostFlags.begin(), options_.hostFlags.end());
  ZVN_TRY(host_, hostLan_->start(argv));
  // host_ is set before this wait, so the destructor also ends a host that never attached.
  return awaitOutput(*host_, "zvn-fakehost attached", "zvn-fakehost");
}

base::Status NatLab::startMiniupnpd() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char folder[] = "/tmp/zvn-natlab-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return base::fail("natlab: mkdtemp failed");
  // Kept at once, so that the destructor removes the folder even if a later step fails.
  scratch_ = folder;
  ZVN_TRY(auto stun, wan_->start({options_.programs.fakestun, "-primary", kServicesIp, "-alternate",
                                  kServicesAlternateIp, "-port", std::to_string(kStunPort), "-allow",
                                  kViewerRouterWan}));
  ZVN_TRY_VOID(awaitOutput(*stun, "stun on", "zvn-fakestun"));
  services_.push_back(std::move(stun));
  // A table apart from "ip natlab", so setNat can replace that one without wiping the daemon's
  // mappings.
  ZVN_TRY_VOID(viewerRouter_->run({"nft", "-f", "-"}, std::string(kMiniupnpdTable)));
  // Everything it may reach is in the lab: it listens on the LAN side, maps on the WAN side, and
  // learns its public address from the lab's STUN server (documentation addresses count as
  // private to it otherwise, and it would refuse to map). PCP leases may be as short as a second, so
  // that a test can watch one run out (the daemon's default floor is two minutes).
  const std::string config = base::format(
      "ext_ifname=wan0\n"
      "listening_ip=lan0\n"
      "http_port=0\n"
      "enable_natpmp=yes\n"
      "enable_upnp=yes\n"
      "secure_mode=yes\n"
      "system_uptime=yes\n"
      "ext_perform_stun=yes\n"
      "ext_stun_host=%s\n"
      "ext_stun_port=%d\n"
      "lease_file=%s/leases\n"
      "min_lifetime=1\n"
      "uuid=5a0e3c2a-44e1-4b8e-9a51-7f3d2c1b0a44\n"
      "upnp_table_name=miniupnpd\n"
      "upnp_nat_table_name=miniupnpd\n"
      "upnp_forward_chain=miniupnpd\n"
      "upnp_nat_chain=prerouting_miniupnpd\n"
      "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
      "allow 1024-65535 %s 1024-65535\n"
      "deny 0-65535 0.0.0.0/0 0-65535\n",
      kServicesIp, kStunPort, scratch_, kViewerLanNet);
  const std::string configPath = scratch_ + "/miniupnpd.conf";
  FILE* file = std::fopen(configPath.c_str(), "w");
  if (file == nullptr) return base::fail("natlab: cannot write the miniupnpd config");
  std::fputs(config.c_str(), file);
  // Closing flushes the buffered text, which must be in the file before the daemon reads it.
  std::fclose(file);
  // -d keeps the daemon in the foreground, so the process held here is the daemon itself and its
  // messages can be awaited.
  ZVN_TRY(miniupnpd_, viewerRouter_->start({"miniupnpd", "-d", "-f", configPath, "-P", scratch_ + "/miniupnpd.pid"}));
  // The two phrases may come in either order, since each wait searches from the start of the
  // output.
  ZVN_TRY_VOID(awaitOutput(*miniupnpd_, "Listening for NAT-PMP/PCP traffic", "miniupnpd"));
  return awaitOutput(*miniupnpd_, "Port forwarding is now enabled", "miniupnpd");
}

}  // namespace natlab
