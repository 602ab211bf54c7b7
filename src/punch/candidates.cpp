/*
 * Gathers endpoints into ordered lists for the punch, one list from local knowledge and one from
 * the peer's texts. Text that does not parse is dropped without an error, so either list can come
 * back empty.
 */
#include "punch/candidates.h"

#include <algorithm>

namespace punch {

namespace {

bool usable(const base::net::Address& address) { return address.valid() && address.port() != 0; }

void addOnce(std::vector<base::net::Address>& list, const base::net::Address& address) {
  // An IPv4-mapped form is the same endpoint as its IPv4 address.
  const auto same = [&](const base::net::Address& listed) { return listed.unmapped() == address.unmapped(); };
  // The form listed first stays; a later equal one is dropped.
  if (std::none_of(list.begin(), list.end(), same)) list.push_back(address);
}

}  // namespace

std::vector<base::net::Address> Candidates(int localPort, const base::net::Address& reflexive,
                                           const base::net::Address& mapped, std::span<const std::string> lanIPs) {
  std::vector<base::net::Address> list;
  if (usable(reflexive)) list.push_back(reflexive);
  if (usable(mapped)) addOnce(list, mapped);
  // Checked before the cast to 16 bits below, where 65536 would turn into port 0 and 65537 into
  // port 1.
  if (localPort < 1 || localPort > 65535) return list;
  for (const auto& text : lanIPs) {
    auto ip = base::net::Address::parseIp(text, static_cast<uint16_t>(localPort));
    if (ip) addOnce(list, *ip);
  }
  return list;
}

std::vector<base::net::Address> ParseEps(std::span<const std::string> eps, std::string_view ep) {
  std::vector<base::net::Address> list;
  for (const auto& text : eps) {
    auto address = base::net::Address::parse(text);
    if (address) list.push_back(*address);
  }
  // One parsed entry is enough to leave `ep` unused.
  if (!list.empty()) return list;
  if (auto single = base::net::Address::parse(ep)) list.push_back(*single);
  return list;
}

}  // namespace punch
