// What a host tells the fake relay about itself; the relay answers lookups with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/build_settings.h"

namespace fakerelay {

struct HostInfo {
  std::string id;                  // ten digits
  std::vector<std::string> lan;    // local addresses
  std::vector<std::string> ip6;    // global IPv6 addresses
  int port = 0;                    // direct session port; 0: none
  int mapped = 0;                  // router-mapped port; 0: none
  std::string nat = "cone";
  std::string version = base::build::kVersion;
  // What the relay reports as the host's public address instead of the address its connection
  // came from ("" for none). Loopback tests set it so that the public-address candidate does not
  // shadow a LAN candidate at the same address.
  std::optional<std::string> reflexive;
};

}  // namespace fakerelay
