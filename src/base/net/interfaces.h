// The machine's network interfaces and their addresses (getifaddrs), for choosing LAN
// candidates and broadcast targets. Every interface the system lists is returned, with no
// address when it has none; nothing is filtered here.
#pragma once

#include <string>
#include <vector>

#include "base/net/address.h"
#include "base/result.h"

namespace base::net {

struct InterfaceAddress {
  Address ip;             // port 0; an IPv6 link-local address carries its zone
  int prefixLength = 0;   // 24 for 255.255.255.0
  Address netmask;        // port 0
  Address broadcast;      // the subnet's broadcast address (IPv4 on a broadcast interface), else none

  // Whether `other` (its IP; the port is ignored) lies in this address's subnet.
  bool contains(const Address& other) const;
};

struct Interface {
  std::string name;
  unsigned index = 0;
  bool up = false;
  bool loopback = false;
  bool broadcast = false;
  bool multicast = false;
  bool pointToPoint = false;
  std::vector<InterfaceAddress> addresses;
};

// Ordered by interface index; each interface's addresses in the system's order.
Result<std::vector<Interface>> listInterfaces();

}  // namespace base::net
