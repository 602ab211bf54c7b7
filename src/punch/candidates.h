// Candidates and ParseEps: the endpoint lists two ends trade through the relay before a punch.
// Candidates builds the list this side offers (public, router-mapped, then LAN addresses at the
// socket's port); ParseEps reads the list the peer offered, falling back to its one endpoint.
//
//   auto offer = punch::Candidates(port, reflexive, mapped, lanaddr::LANv4());
//   auto peer = punch::ParseEps(answer.eps, answer.ep);   // relay::decodePunchAnswer's texts
//
// Threads: plain functions, any thread. Texts from the peer are only parsed, never looked up.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/net/address.h"

namespace punch {

// In this order and each once: `reflexive` and `mapped` when valid with a port other than 0,
// then every text of `lanIPs` that is an IP address, at `localPort` (none when it is outside
// 1..65535). Texts that do not parse are skipped.
std::vector<base::net::Address> Candidates(int localPort, const base::net::Address& reflexive,
                                           const base::net::Address& mapped, std::span<const std::string> lanIPs);

// Every text of `eps` that parses as "ip:port", in order and with duplicates; when none does,
// `ep` parsed the same way, or nothing.
std::vector<base::net::Address> ParseEps(std::span<const std::string> eps, std::string_view ep);

}  // namespace punch
