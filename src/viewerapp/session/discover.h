// LAN host discovery: one UDP probe ("QVR1?") to every broadcast destination of this machine, then
// the hosts' answers ("QVR1!" and a JSON object) collected for a fixed time. The home's LAN scan
// calls discoverPeers on a task of its own; the call blocks for its whole time limit.
//
//   std::vector<peerInfo> hosts = discoverPeers(std::chrono::milliseconds(1100));
//
// Answers come from anyone on the network and are untrusted: each is read into 2,048 bytes (a
// longer one arrives cut and fails to decode), one with a member of the wrong type is dropped,
// and its "ip" is always replaced by the address it came from. Answers from this machine (a
// loopback sender or one of its own addresses) are never listed, though the probe also goes to
// 127.0.0.1. Each call has its own socket and keeps no state: any task may call it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"

namespace viewerapp {

// One host found on the LAN.
struct peerInfo {
  std::string ID;       // "id": its ten-digit device ID
  std::string Name;     // "name": its machine name
  std::string IP;       // "ip": the address its answer came from
  int64_t Port = 0;     // "port": 0 or less when not given
  std::string Version;  // "version": the host program's version
  bool operator==(const peerInfo&) const = default;
};

inline constexpr uint16_t kDiscoveryHostPort = 9152;   // hosts listen for the probe here
inline constexpr uint16_t kDiscoveryReplyPort = 9155;  // the probe goes out from here when it is free
inline constexpr std::string_view kDiscoveryProbe = "QVR1?";
inline constexpr std::string_view kDiscoveryAnswerMagic = "QVR1!";
// Answers are read into this many bytes; the rest of a longer one is lost.
inline constexpr size_t kDiscoveryAnswerBytes = 2048;
// The home's scan waits this long for answers.
inline constexpr auto kLANScanTime = std::chrono::milliseconds(1100);
// Set to 1, only 127.0.0.1 is probed: tests and sandboxed runs never broadcast to a real LAN.
inline constexpr const char* kNetSandboxVariable = "QVR_NET_SANDBOX";

struct discoverOptions {
  // Where the probe goes, in order. Default: lanaddr::BroadcastTargets(9152), or only
  // 127.0.0.1:9152 under QVR_NET_SANDBOX=1.
  std::function<std::vector<base::net::Address>()> targets;
  // The port the socket binds first; any free port when it is taken.
  uint16_t replyPort = kDiscoveryReplyPort;
  // This machine's own addresses as plain text (default: lanaddr::LocalIPs).
  std::function<std::set<std::string>()> ownAddresses;
  // Opens the probe's UDP socket at an address: the reply port first, then any free port
  // (default: base::net::UdpSocket::bind).
  std::function<base::Result<std::unique_ptr<base::net::UdpSocket>>(const base::net::Address& at)> bindSocket;
  base::Clock* clock = nullptr;  // the time limit runs on it (default: the system clock)
};

// The default probe destinations (see discoverOptions::targets).
std::vector<base::net::Address> discoveryTargets();

// One answer datagram as received (its first kDiscoveryAnswerBytes at most): the peer it
// describes, or nothing when it is not an answer, does not decode, has a member of the wrong
// type or has no "id". "ip" is left as the answer wrote it; the caller replaces it.
std::optional<peerInfo> decodeDiscoveryAnswer(std::span<const uint8_t> datagram);

// Probes, waits `timeout`, and returns the hosts that answered, one per ID (the later answer
// wins), ordered by name in byte order. An empty list when no socket could be opened.
std::vector<peerInfo> discoverPeers(base::Duration timeout, const discoverOptions& options = {});
// The same, but a scan that could not run (no socket) is an error rather than an empty list, for
// a caller that must not show "none found" then (the home).
base::Result<std::vector<peerInfo>> discoverPeersOrError(base::Duration timeout, const discoverOptions& options = {});

}  // namespace viewerapp
