// natlab::WanLink: a point-to-point link between two namespaces made of one TUN device in each,
// whose IP packets lossyudp's TUN forwarder carries through an impairment model per direction.
// This kernel has no netem, so loss and delay on the lab's WAN links live here; TCP and UDP
// cross the very same impaired path.
//
//   auto link = WanLink::make(*router, {"wan0", "198.51.100.2"}, *wan, {"ra", "198.51.100.1"});
//   (*link)->impair({.loss = 0.01, .delay = 100ms, .seed = 7}, {.loss = 0.01, .delay = 100ms, .seed = 8});
//
// Threads: the forwarder's (tun_forwarder.h); impair() and stats() from any thread.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "lossyudp/impairment.h"
#include "lossyudp/tun_forwarder.h"
#include "natlab/netns.h"

namespace natlab {

struct LinkEnd {
  std::string device;   // the TUN device's name in its namespace
  std::string address;  // its IPv4 address; the other end's address is its peer
};

class WanLink {
 public:
  static base::Result<std::unique_ptr<WanLink>> make(const Namespace& a, LinkEnd aEnd, const Namespace& b, LinkEnd bEnd);
  WanLink(const WanLink&) = delete;
  WanLink& operator=(const WanLink&) = delete;

  // New models for both directions: from end a to end b, and back.
  void impair(const lossyudp::ImpairmentConfig& aToB, const lossyudp::ImpairmentConfig& bToA);
  lossyudp::ImpairmentStats stats(int fromEnd) const;

 private:
  WanLink() = default;

  std::unique_ptr<lossyudp::TunForwarder> forwarder_;
};

}  // namespace natlab
