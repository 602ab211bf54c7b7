/*
 * Turns the flat list from getifaddrs, where one interface can appear in several entries, into one
 * record per interface with its addresses gathered inside. listInterfaces walks the list once,
 * finds or creates the record by name, and adds an address when the entry carries an IP. Sorting
 * by index waits until the walk is over. contains works on a finished address alone, comparing
 * bytes under the netmask.
 */
#include "base/net/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "base/syserror.h"

namespace base::net {

namespace {

// Counting the set bits gives the prefix length because the ones of a netmask are contiguous:
// bytes 255, 255, 240, 0 give 8 + 8 + 4 + 0 = 20.
int prefixLengthOf(const Address& netmask) {
  int bits = 0;
  for (uint8_t byte : netmask.ipBytes()) bits += std::popcount(byte);
  return bits;
}

Address plainAddress(const sockaddr* raw) {
  if (raw == nullptr) return {};
  const socklen_t length = raw->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return Address::fromSockaddr(raw, length).withPort(0);
}

// The returned reference points into the vector, and a later call's push_back may move the
// elements, so it is good only until the next call. Index and flags are taken from the first entry
// seen with a name.
Interface& interfaceNamed(std::vector<Interface>& interfaces, const ifaddrs& entry) {
  const std::string name = entry.ifa_name != nullptr ? entry.ifa_name : "";
  for (auto& existing : interfaces) {
    if (existing.name == name) return existing;
  }
  Interface created;
  created.name = name;
  created.index = ::if_nametoindex(name.c_str());
  const unsigned flags = entry.ifa_flags;
  created.up = (flags & IFF_UP) != 0;
  created.loopback = (flags & IFF_LOOPBACK) != 0;
  created.broadcast = (flags & IFF_BROADCAST) != 0;
  created.multicast = (flags & IFF_MULTICAST) != 0;
  created.pointToPoint = (flags & IFF_POINTOPOINT) != 0;
  interfaces.push_back(std::move(created));
  return interfaces.back();
}

}  // namespace

bool InterfaceAddress::contains(const Address& other) const {
  const Address candidate = other.unmapped();
  const auto mine = ip.ipBytes();
  const auto theirs = candidate.ipBytes();
  const auto mask = netmask.ipBytes();
  // Differing sizes mean an IPv4 address against an IPv6 one, or an absent netmask; the loop below
  // relies on all three lengths being equal.
  if (mine.empty() || mine.size() != theirs.size() || mask.size() != mine.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    if ((mine[i] & mask[i]) != (theirs[i] & mask[i])) return false;
  }
  return true;
}

Result<std::vector<Interface>> listInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return fail(errnoError("route ip+net: getifaddrs", errno));
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, &::freeifaddrs);

  std::vector<Interface> interfaces;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    Interface& interface = interfaceNamed(interfaces, *entry);
    const Address ip = plainAddress(entry->ifa_addr);
    if (!ip.valid()) continue;  // a link-layer entry: the interface is listed, it has no IP here
    InterfaceAddress address;
    address.ip = ip;
    address.netmask = plainAddress(entry->ifa_netmask);
    address.prefixLength = prefixLengthOf(address.netmask);
    // ifa_broadaddr shares its storage with the point-to-point destination address, so the flag
    // decides whether it may be read as a broadcast address.
    if ((entry->ifa_flags & IFF_BROADCAST) != 0 && ip.family() == Family::IPv4) {
      address.broadcast = plainAddress(entry->ifa_broadaddr);
    }
    interface.addresses.push_back(std::move(address));
  }
  std::stable_sort(interfaces.begin(), interfaces.end(),
                   [](const Interface& a, const Interface& b) { return a.index < b.index; });
  return interfaces;
}

}  // namespace base::net
