// lanaddr: answers about this machine's own network interfaces — where a LAN-wide UDP broadcast
// has to be sent (BroadcastTargets, SubnetBroadcasts), which addresses are its own (LocalIPs),
// and the own addresses the dialling paths offer (LANv4, GlobalIPv6s). Nothing here fails: an
// interface list that cannot be read gives empty answers. Every function reads the list afresh
// and keeps no state, so any thread may call it. Tests pass their own interface list.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/net/address.h"
#include "base/net/interfaces.h"
#include "base/result.h"

namespace lanaddr {

using InterfaceList = std::function<base::Result<std::vector<base::net::Interface>>()>;

// The machine's interfaces (base::net::listInterfaces).
InterfaceList systemInterfaces();

// 127.0.0.1 (a host program on this machine), 255.255.255.255 (the local link), then every
// address of SubnetBroadcasts, all with port, in this order and without removing duplicates.
std::vector<base::net::Address> BroadcastTargets(uint16_t port, const InterfaceList& interfaces = systemInterfaces());

// The directed broadcast address (address OR inverted mask) of each non-loopback IPv4 network
// with a 4-byte mask, in the order the system lists them; a /32 gives the address itself.
std::vector<base::net::Address> SubnetBroadcasts(uint16_t port, const InterfaceList& interfaces = systemInterfaces());

// The plain text of every address with a mask on this machine, IPv4 and IPv6, loopback
// included ("127.0.0.1", "::1", "fe80::1"; no prefix length, no zone, no brackets).
std::set<std::string> LocalIPs(const InterfaceList& interfaces = systemInterfaces());

// This machine's IPv4 addresses other than loopback, as dotted text, in the system's order
// (private, link-local and public alike; IPv4-mapped forms count as IPv4).
std::vector<std::string> LANv4(const InterfaceList& interfaces = systemInterfaces());

// This machine's public IPv6 addresses: global unicast, not IPv4 or IPv4-mapped, not in fc00::/7.
std::vector<std::string> GlobalIPv6s(const InterfaceList& interfaces = systemInterfaces());

// The plain text of an address: IPv4-mapped addresses as dotted IPv4, no zone.
std::string plainIpText(const base::net::Address& address);

}  // namespace lanaddr
