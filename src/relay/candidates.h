// Candidates: the relay's answer to a lookup, everything the viewer may dial a host at.
#pragma once

#include <string>
#include <vector>

namespace relay {

struct Candidates {
  bool Online = false;             // "online": the host holds a connection to the relay
  std::string Reflexive;           // "reflexive": the host's public IP as the relay sees it, no port
  std::vector<std::string> LAN;    // "lan": the host's local IP addresses
  std::vector<std::string> IP6;    // "ip6": the host's global IPv6 addresses
  int Port = 0;                    // "port": the TCP port of the host's direct sessions
  int Mapped = 0;                  // "mapped": the external port its router maps to it; 0 when none
  std::string Nat;                 // "nat": the host's NAT kind ("cone", "symmetric", "blocked", ...)
  std::string Version;             // "version": the host program's version
  bool SamePublic = false;         // "samepublic": this lookup came from the host's own public IP
  std::string Reason;              // "reason": why the host is not online ("not-connected"), or ""

  bool operator==(const Candidates&) const = default;
};

}  // namespace relay
