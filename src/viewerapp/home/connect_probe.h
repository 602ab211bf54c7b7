// The pre-connect probe: before the home opens a session it asks the relay whether a device ID is
// online (8 s), or tries a TCP connection to an address (4 s), so a hopeless target is reported
// on the Connect page at once. beginConnect and takeConnect are methods of zvnHomeState.
#pragma once

#include <stop_token>
#include <string>

#include "viewerapp/home/home_services.h"

namespace viewerapp {

inline constexpr const char* kProbeRelayUnreachableText =
    "The ZVN server could not be reached, so this ID cannot be checked — the connection would go nowhere. Check this "
    "machine's own internet.";
inline constexpr const char* kProbeNoTargetText = "Enter a remote ID or LAN address.";

// "" when the target looks reachable, else the English text to show. Runs on the caller's task.
std::string probeZVNTarget(const std::string& target, const zvnHomeServices& services, std::stop_token stop = {});

// The address the probe dials: host and port, an IPv6 host in brackets, port 9150 for 0 or less.
std::string probeDialAddress(const std::string& host, int port);

}  // namespace viewerapp
