// The behaviours a lab router's NAT can take, as nftables rules for one router with one host on
// its LAN. Mapping and filtering per behaviour:
//
// | behaviour             | public port of a socket             | what may come in to it               |
// | full cone             | its own port, one for all peers     | anyone, once the socket sent out     |
// | address-restricted    | its own port, one for all peers     | any port of an IP it sent to         |
// | port-restricted       | its own port, one for all peers     | only the ip:port it sent to          |
// | symmetric, random     | a random port per peer              | only the ip:port of that mapping     |
// | symmetric, sequential | the next port (from 20000) per peer | only the ip:port of that mapping     |
//
// Every router drops UDP that comes to itself unasked from the WAN, as a home router does.
// Port-restricted and symmetric filtering is the kernel's connection tracking; the cone kinds let
// more in by steering packets for a port the host sent from (dynamic sets the outbound path fills)
// to the host. The rules touch UDP only; TCP (the host's relay connection) is masqueraded as by any
// home router.
//
//   ns.run({"nft", "-f", "-"}, natRules(NatBehaviour::SymmetricSequential, plan));
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace natlab {

enum class NatBehaviour { FullCone, AddressRestricted, PortRestricted, SymmetricRandom, SymmetricSequential };

inline constexpr std::array<NatBehaviour, 5> kAllBehaviours = {
    NatBehaviour::FullCone, NatBehaviour::AddressRestricted, NatBehaviour::PortRestricted,
    NatBehaviour::SymmetricRandom, NatBehaviour::SymmetricSequential};

// "full cone", "address-restricted", "port-restricted", "symmetric random", "symmetric sequential".
std::string_view nameOf(NatBehaviour behaviour);
bool isSymmetric(NatBehaviour behaviour);

// The lab's STUN server answers from this port and the next (miniupnpd asks it for the router's
// public address).
inline constexpr int kStunPort = 3478;

// The first public port a sequential router hands out, and how many before it starts again.
inline constexpr int kSequentialFirstPort = 20000;
inline constexpr int kSequentialPorts = 4096;

struct RouterPlan {
  std::string wanDevice = "wan0";
  std::string lanDevice = "lan0";
  std::string wanIp;    // the router's public address
  std::string lanNet;   // e.g. 10.0.1.0/24
  std::string lanHost;  // the one host behind it
};

// An nft script that replaces the router's table "ip natlab" with the behaviour's rules.
std::string natRules(NatBehaviour behaviour, const RouterPlan& plan);

}  // namespace natlab
