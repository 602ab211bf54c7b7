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
inline constexpr std::array<std::string_view, 4> kDirectPathKinds{"public-IP", "UPnP-port", "IPv6", "LAN"};

inline bool isPeerPathKind(std::string_view kind) {
  return std::find(kPeerPathKinds.begin(), kPeerPathKinds.end(), kind) != kPeerPathKinds.end();
}
inline bool isDirectPathKind(std::string_view kind) {
  return std::find(kDirectPathKinds.begin(), kDirectPathKinds.end(), kind) != kDirectPathKinds.end();
}

}  // namespace viewerapp
