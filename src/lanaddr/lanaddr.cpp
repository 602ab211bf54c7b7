/*
 * Turns the system's interface list into broadcast targets and texts of local addresses. The
 * caller supplies the lister, and each query calls it afresh, so results follow the interfaces as
 * they are at that moment. One shared walk visits the addresses while each query applies its own
 * filter. An unreadable list looks the same as an empty one.
 */
#include "lanaddr/lanaddr.h"

#include <array>

namespace lanaddr {

namespace {

using base::net::Address;
using base::net::Family;
using base::net::Interface;
using base::net::InterfaceAddress;

constexpr uint8_t kLoopback[] = {127, 0, 0, 1};
constexpr uint8_t kLimitedBroadcast[] = {255, 255, 255, 255};

// Calls visit(entry) for every address of every interface in the system's order; nothing when
// the list cannot be read.
template <class Visit>
void forEachAddress(const InterfaceList& interfaces, Visit visit) {
  auto list = interfaces();
  if (!list) return;
  for (const Interface& interface : *list) {
    for (const InterfaceAddress& entry : interface.addresses) visit(entry);
  }
}

// An address with its mask: what the system lists as a network.
bool isNetwork(const InterfaceAddress& entry) { return entry.ip.valid() && entry.netmask.valid(); }

// Private addresses pass this test, so GlobalIPv6s rules them out separately.
bool isGlobalUnicast(const Address& address) {
  return address.valid() && !address.isUnspecified() && !address.isLoopback() && !address.isMulticast() &&
         !address.isLinkLocal();
}

}  // namespace

InterfaceList systemInterfaces() {
  return [] { return base::net::listInterfaces(); };
}

std::string plainIpText(const Address& address) {
  std::string text = address.unmapped().ip();
  const size_t zone = text.find('%');
  if (zone != std::string::npos) text.erase(zone);
  return text;
}

// The two fixed targets come first and remain even when no interface can be read.
std::vector<Address> BroadcastTargets(uint16_t port, const InterfaceList& interfaces) {
  std::vector<Address> targets{Address::fromBytes(kLoopback, port), Address::fromBytes(kLimitedBroadcast, port)};
  for (const Address& address : SubnetBroadcasts(port, interfaces)) targets.push_back(address);
  return targets;
}

std::vector<Address> SubnetBroadcasts(uint16_t port, const InterfaceList& interfaces) {
  std::vector<Address> out;
  forEachAddress(interfaces, [&](const InterfaceAddress& entry) {
    if (!isNetwork(entry)) return;
    const Address ip = entry.ip.unmapped();
    if (ip.isLoopback() || ip.family() != Family::IPv4) return;
    const auto mask = entry.netmask.ipBytes();
    // The loop below pairs four mask bytes with four address bytes, so a mask of another length is
    // skipped.
    if (mask.size() != 4) return;
    const auto bytes = ip.ipBytes();
    std::array<uint8_t, 4> broadcast{};
    for (size_t i = 0; i < 4; ++i) broadcast[i] = static_cast<uint8_t>(bytes[i] | static_cast<uint8_t>(~mask[i]));
    out.push_back(Address::fromBytes(broadcast, port));
  });
  return out;
}

// Loopback addresses are kept here, and the set merges duplicates.
std::set<std::string> LocalIPs(const InterfaceList& interfaces) {
  std::set<std::string> out;
  forEachAddress(interfaces, [&](const InterfaceAddress& entry) {
    if (isNetwork(entry)) out.insert(plainIpText(entry.ip));
  });
  return out;
}

// Needs no netmask, unlike the other queries, and keeps duplicates in the system's order.
std::vector<std::string> LANv4(const InterfaceList& interfaces) {
  std::vector<std::string> out;
  forEachAddress(interfaces, [&](const InterfaceAddress& entry) {
    const Address ip = entry.ip.unmapped();
    if (!ip.valid() || ip.isLoopback() || ip.family() != Family::IPv4) return;
    out.push_back(ip.ip());
  });
  return out;
}

std::vector<std::string> GlobalIPv6s(const InterfaceList& interfaces) {
  std::vector<std::string> out;
  forEachAddress(interfaces, [&](const InterfaceAddress& entry) {
    if (!isNetwork(entry)) return;
    const Address& ip = entry.ip;
    // A mapped address is really IPv4, so it does not count here.
    if (ip.family() != Family::IPv6 || ip.isIPv4Mapped()) return;
    if (!isGlobalUnicast(ip) || ip.isPrivate()) return;
    out.push_back(plainIpText(ip));
  });
  return out;
}

}  // namespace lanaddr
