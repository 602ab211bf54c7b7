// Path kinds: the texts that say how a link was reached, shown in the path label and remembered
// per host. Only two sets are remembered; any other kind (a relay link's empty kind, "reverse
// (LAN)", "birthday-punch (LAN)") is remembered as no path.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace viewerapp {

inline constexpr std::array<std::string_view, 5> kPeerPathKinds{"hole-punch", "hole-punch (LAN)", "reverse",
                                                                "IPv6-punch", "birthday-punch"};
// The direct kinds, made by the race over a host's direct candidates.
inline constexpr std::string_view kPathPublicIP = "public-IP";  // the public address at the direct port
inline constexpr std::string_view kPathMappedPort = "UPnP-port";  // the public address at the router's port
inline constexpr std::string_view kPathIPv6 = "IPv6";            // a global IPv6 address at the direct port
inline constexpr std::string_view kPathLAN = "LAN";              // a local address at the direct port
inline constexpr std::array<std::string_view, 4> kDirectPathKinds{kPathPublicIP, kPathMappedPort, kPathIPv6, kPathLAN};

inline bool isPeerPathKind(std::string_view kind) {
  return std::find(kPeerPathKinds.begin(), kPeerPathKinds.end(), kind) != kPeerPathKinds.end();
}
inline bool isDirectPathKind(std::string_view kind) {
  return std::find(kDirectPathKinds.begin(), kDirectPathKinds.end(), kind) != kDirectPathKinds.end();
}

}  // namespace viewerapp
