// natlab::NatLab: two LANs behind two NAT routers and a WAN between them, in network namespaces
// of its own, with the project's relay, reflector and fake host running inside:
//
//   viewer LAN            viewer router                 WAN                  host router            host LAN
//   10.0.1.2 ─veth─ 10.0.1.1 | 198.51.100.2 ─TUN─ 198.51.100.1   203.0.113.1 ─TUN─ 203.0.113.2 | 10.0.2.1 ─veth─ 10.0.2.2
//   (test code)                 nftables NAT     192.0.2.1, 192.0.2.2:           nftables NAT      zvn-fakehost
//                               [miniupnpd]      zvn-fakerelay :9151,
//                                                zvn-fakereflector :9153/9154,
//                                                [zvn-fakestun :3478/3479]
//
// The public side uses the documentation ranges. Each router's NAT behaviour (nat_rules.h) can be
// switched while the lab runs; the WAN links carry loss and delay in user space (wan_link.h). The
// viewer's side is this process: inViewerLan runs test code on a thread inside the viewer's LAN,
// where it dials as the program would. With miniupnpd, the viewer's router runs the real daemon
// (Debian's miniupnpd-nftables) on a config of the lab's own, learning its public address from the
// STUN server in the WAN.
//
//   auto lab = natlab::NatLab::make({.viewerNat = NatBehaviour::FullCone, .hostNat = NatBehaviour::PortRestricted,
//                                    .programs = programs});
//   (*lab)->inViewerLan([&] { auto link = viewerapp::tryPunch(target, options); });
//
// Everything lives in namespaces held by processes that die with this one (netns.h); the
// destructor stops the programs by pid and lets the namespaces go.
//
// Threads: make, setNat, the destructor and the program starts belong to one thread; the
// inside-runners may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/net/address.h"
#include "base/process.h"
#include "base/result.h"
#include "lossyudp/impairment.h"
#include "natlab/nat_rules.h"
#include "natlab/netns.h"
#include "natlab/wan_link.h"

namespace natlab {

// [SECTION] The lab's addresses
inline constexpr const char* kServicesIp = "192.0.2.1";
inline constexpr const char* kServicesAlternateIp = "192.0.2.2";
inline constexpr int kRelayPort = 9151;
inline constexpr int kReflectorPort = 9153;  // and 9154
inline constexpr const char* kViewerRouterWan = "198.51.100.2";
inline constexpr const char* kViewerRouterWanPeer = "198.51.100.1";
inline constexpr const char* kViewerRouterLan = "10.0.1.1";
inline constexpr const char* kViewerLanNet = "10.0.1.0/24";
inline constexpr const char* kViewerIp = "10.0.1.2";
inline constexpr const char* kHostRouterWan = "203.0.113.2";
inline constexpr const char* kHostRouterWanPeer = "203.0.113.1";
inline constexpr const char* kHostRouterLan = "10.0.2.1";
inline constexpr const char* kHostLanNet = "10.0.2.0/24";
inline constexpr const char* kHostIp = "10.0.2.2";
inline constexpr const char* kHostId = "5550001234";

// The project's programs the lab runs.
struct Programs {
  std::string fakerelay, fakereflector, fakehost, fakestun;
};

enum class Side { Viewer, Host };

struct LabOptions {
  NatBehaviour viewerNat = NatBehaviour::PortRestricted;
  NatBehaviour hostNat = NatBehaviour::PortRestricted;
  Programs programs;
  bool host = true;        // zvn-fakehost in the host LAN, attached to the relay, answering punches
  std::vector<std::string> hostFlags;  // more flags for it (video, limits)
  bool miniupnpd = false;  // the real daemon on the viewer's router
};

class NatLab {
 public:
  static base::Result<std::unique_ptr<NatLab>> make(LabOptions options);
  ~NatLab();
  NatLab(const NatLab&) = delete;
  NatLab& operator=(const NatLab&) = delete;

  // New NAT rules on one router; its UDP connection tracking starts empty (TCP, the host's relay
  // connection among it, keeps going).
  base::Status setNat(Side side, NatBehaviour behaviour);
  // Forwards a TCP port of the router's public address to the host behind it (until the next
  // setNat), for a TCP anchor on the same path.
  base::Status forwardTcp(Side side, int port);
  // Loss and delay on one router's WAN link: out (toward the WAN) and in.
  void impairWan(Side side, const lossyudp::ImpairmentConfig& out, const lossyudp::ImpairmentConfig& in);

  base::Status inViewerLan(const std::function<void()>& fn) const { return viewerLan_->inside(fn); }
  base::Status inHostLan(const std::function<void()>& fn) const { return hostLan_->inside(fn); }
  base::Status inWan(const std::function<void()>& fn) const { return wan_->inside(fn); }
  const Namespace& router(Side side) const { return side == Side::Viewer ? *viewerRouter_ : *hostRouter_; }
  const Namespace& hostLan() const { return *hostLan_; }

  std::string relayUrl() const;
  base::net::Address reflector() const;
  // Counters of one router's WAN link, out (toward the WAN) or in.
  lossyudp::ImpairmentStats wanStats(Side side, bool out) const;
  // What the fake host printed so far (its log), and the daemon's.
  std::string hostOutput() const;
  std::string miniupnpdOutput() const;
  // Stops the daemon by its pid (it removes its own rules on the way out).
  void stopMiniupnpd();

 private:
  NatLab() = default;
  base::Status build();
  base::Status startServices();
  base::Status startMiniupnpd();

  LabOptions options_;
  std::unique_ptr<Namespace> wan_, viewerRouter_, hostRouter_, viewerLan_, hostLan_;
  std::unique_ptr<WanLink> viewerWan_, hostWan_;
  std::vector<std::unique_ptr<base::Process>> services_;  // relay, reflector, STUN: stopped last
  std::unique_ptr<base::Process> host_;
  std::unique_ptr<base::Process> miniupnpd_;
  std::string scratch_;  // the daemon's config and lease file
};

}  // namespace natlab
