#include "natlab/nat_rules.h"

#include "base/format.h"

namespace natlab {

namespace {

// A home router drops what comes unasked to itself from the WAN. Accepting it would leave a
// connection-tracking entry behind whose reply tuple then blocks the host's own mapping of the same
// pair of endpoints: the router would move the host to another port in the middle of a punch. The
// one exception is the answers of the lab's STUN server (kStunPort and the next port), which
// miniupnpd's address check asks for from other addresses and ports than it sends to.

// How long a cone's inbound permission outlives the host's last packet out (a home router's
// UDP mapping timeout is of this order).
constexpr const char* kConeTimeout = "120s";

// nftables hands a port to the NAT in network byte order, so the sequential ports go through a
// map from the counter to the port rather than as counter + offset.
std::string sequentialPorts() {
  std::string entries;
  for (int i = 0; i < kSequentialPorts; ++i) {
    if (i > 0) entries += ", ";
    entries += base::format("%d : %d", i, kSequentialFirstPort + i);
  }
  return base::format("numgen inc mod %d map { %s }", kSequentialPorts, entries);
}

}  // namespace

std::string_view nameOf(NatBehaviour behaviour) {
  switch (behaviour) {
    case NatBehaviour::FullCone: return "full cone";
    case NatBehaviour::AddressRestricted: return "address-restricted";
    case NatBehaviour::PortRestricted: return "port-restricted";
    case NatBehaviour::SymmetricRandom: return "symmetric random";
    case NatBehaviour::SymmetricSequential: return "symmetric sequential";
  }
  return "?";
}

bool isSymmetric(NatBehaviour behaviour) {
  return behaviour == NatBehaviour::SymmetricRandom || behaviour == NatBehaviour::SymmetricSequential;
}

std::string natRules(NatBehaviour behaviour, const RouterPlan& plan) {
  const std::string out = base::format("iifname \"%s\" oifname \"%s\" meta l4proto udp", plan.lanDevice, plan.wanDevice);
  const std::string in = base::format("iifname \"%s\"", plan.wanDevice);
  std::string outbound, inbound;
  if (behaviour == NatBehaviour::FullCone) {
    outbound = out + " update @cone { udp sport }\n";
    inbound = in + " udp dport @cone dnat to " + plan.lanHost + "\n";
  }
  if (behaviour == NatBehaviour::AddressRestricted) {
    outbound = out + " update @restricted { udp sport . ip daddr }\n";
    inbound = in + " udp dport . ip saddr @restricted dnat to " + plan.lanHost + "\n";
  }
  std::string mapping = "masquerade";  // keeps the socket's own port: one mapping for all peers
  if (behaviour == NatBehaviour::SymmetricRandom) mapping = "masquerade random";
  if (behaviour == NatBehaviour::SymmetricSequential) mapping = "snat to " + plan.wanIp + " : " + sequentialPorts();
  const std::string source = base::format("ip saddr %s oifname \"%s\"", plan.lanNet, plan.wanDevice);
  return base::format(
      "table ip natlab\n"
      "delete table ip natlab\n"
      "table ip natlab {\n"
      "  set cone { type inet_service; flags dynamic,timeout; timeout %s; }\n"
      "  set restricted { type inet_service . ipv4_addr; flags dynamic,timeout; timeout %s; }\n"
      "  chain outbound { type filter hook forward priority 0; policy accept;\n%s  }\n"
      "  chain router { type filter hook input priority 0; policy accept;\n"
      "    %s udp sport { %d, %d } accept\n"
      "    %s meta l4proto udp ct state new drop\n"
      "  }\n"
      "  chain prerouting { type nat hook prerouting priority dstnat; policy accept;\n%s  }\n"
      "  chain postrouting { type nat hook postrouting priority srcnat; policy accept;\n"
      "    %s meta l4proto udp %s\n"
      "    %s masquerade\n"
      "  }\n"
      "}\n",
      kConeTimeout, kConeTimeout, outbound, in, kStunPort, kStunPort + 1, in, inbound, source, mapping,
      source);
}

}  // namespace natlab
