// Opening a session link over a WebSocket, before the key exchange (the caller runs it next).
//
// This file holds the direct dial of one address, dialTimeout: the host's "/stream" endpoint with
// the viewer's device id, "e2e=1" and the role:
//
//   ws://10.0.0.5:9150/stream?device=viewer-0123456789abcdef&e2e=1&role=control
//   ws://[fd00::5]:9150/stream?device=...                     (an IPv6 host in brackets)
//
// Beside it, the two paths to a host named by its device ID: the race over the host's direct
// candidates (dialDirect, dial_direct.cpp) and the join through the relay (dialRelay,
// dial_relay.cpp). Every function returns a link that is not keyed yet, its path kind set.
// Each runs on the caller's task; the race adds one task per candidate and a drain task that
// closes the links that lost. They share nothing but the relay client's endpoint state.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "relay/candidates.h"
#include "relay/client.h"
#include "viewerapp/session/link_client.h"

namespace viewerapp {

// An address target must answer the upgrade within this.
inline constexpr auto kAddressDialLimit = std::chrono::seconds(12);
// A session link's WebSocket accepts messages up to this size.
inline constexpr int64_t kLinkReadLimit = 64 << 20;
// At most this much of a refusing host's answer (HTTP 403) becomes the error text.
inline constexpr size_t kRefusalTextLimit = 512;

// [SECTION] Why a dial failed, for the texts a person reads. Each error of the dial functions
// below that has a known cause wraps one of these (test with is(); the text says more).
//
// The target is no host name or IP address, or the port is outside 1..65535; nothing was dialled.
extern const base::Error kBadAddress;       // "dial: not a host name or address"
// The host refused with HTTP 403 and words of its own; the error's text is those words, made fit
// to show (base::printableText) and trimmed.
extern const base::Error kHostRefused;      // "dial: the host refused"
// Something answered the upgrade with another HTTP status (a web server, a 403 without words):
// not a session endpoint.
extern const base::Error kNoSessionThere;   // "dial: the address answered without opening a session"
// No relay endpoint could be opened.
extern const base::Error kRelayUnreachable;  // "relay unreachable"
// The relay answered the join with an error of its own (its words follow "relay: ").
extern const base::Error kRelayRefused;      // "relay: refused"
// The relay says the host is offline, or that it has as many viewers as it takes.
extern const base::Error kRelayHostOffline;  // "relay: host is offline"
extern const base::Error kRelayHostBusy;     // "relay: host is busy"

// Whether `host` can be dialled at all: an IP address, or a host name of letters, digits, '-',
// '_' and dots (at most 253 bytes, no empty label).
bool isDialableHost(std::string_view host);

// "ws://host:port/stream?device=…&e2e=1&role=control|view", the host bracketed when it holds ':'
// (an IPv6 zone written "%25eth0").
std::string streamURL(const std::string& host, int port, const std::string& device, bool control);

// Dials the host's "/stream" with the handshake limit. A host that refuses with HTTP 403 and a
// non-blank body gives that text (at most 512 bytes, fit to show, trimmed) as the error, wrapping
// kHostRefused; any other HTTP answer wraps kNoSessionThere; a target that is no address wraps
// kBadAddress and is not dialled (so no error names the stream URL, which carries the device
// id); otherwise the dial's own error. The link has the WebSocket transport, a 64 MiB read limit
// and no path kind. `options` go to the new link (its clock also times the dial).
base::Result<std::shared_ptr<client>> dialTimeout(const std::string& host, int port, const std::string& device,
                                                  bool control, base::Duration limit, clientOptions options = {});

// [SECTION] The race over a host's direct candidates

// One direct candidate: an IP address without port, the host's port there, and its path kind
// ("public-IP", "UPnP-port", "IPv6" or "LAN").
struct ep {
  std::string host;
  int port = 0;
  std::string kind;
  bool operator==(const ep&) const = default;
};

// The candidates in dialling order: the public address at the direct port, then at the mapped
// port, then each IPv6 address (only when this machine has a global IPv6 address of its own:
// without one they cannot answer), then each LAN address. A host and port already listed is not
// listed again, so a mapped port equal to the direct port is dialled once, as "public-IP".
// Nothing for a missing or offline answer.
std::vector<ep> directCandidates(const relay::Candidates& candidates, bool ownGlobalIPv6);

struct directDialOptions {
  // Whether this machine has a global IPv6 address; lanaddr::GlobalIPv6s when empty.
  std::function<bool()> ownGlobalIPv6;
  // Given to every link of the race (clock, quiet log); the path kind is the candidate's.
  clientOptions link;
};

// Dials every candidate at once, each with `limit`, and returns the first link that opened with
// its candidate's path kind; null when none did (or there was none to dial). The links that open
// later are closed by a drain task, so the race leaves no connection behind.
std::shared_ptr<client> dialDirect(const relay::Candidates* candidates, const std::string& device, bool control,
                                   base::Duration limit, directDialOptions options = {});

// [SECTION] The join through the relay

// The relay's "ready" after the "viewer" request.
inline constexpr auto kRelayReadyLimit = std::chrono::seconds(20);

struct relayDialOptions {
  relay::Client* relay = nullptr;  // relay::processClient() when null
  // The relay's answer limits (20 s for "ready", 8 s for a probe, the watch's 8 s and 90 s);
  // systemClock() when null. Opening a relay WebSocket follows the relay client's own clock.
  base::Clock* clock = nullptr;
};

// Joins the target's session through the relay: a relay WebSocket (endpoints in the relay
// client's order), the "viewer" request, then up to 20 s for "ready". Until "ready" the
// connection accepts relay replies of at most 1 MiB; the joined link accepts 64 MiB. Errors:
// "relay unreachable: <the first endpoint's error>" (kRelayUnreachable), "relay: <the relay's
// message>" (kRelayRefused), "host <id> is offline (not reachable via the relay)"
// (kRelayHostOffline), "host <id> is busy (too many viewers)" (kRelayHostBusy), or the read error
// (the deadline among them). The link has no path kind.
base::Result<std::shared_ptr<client>> dialRelay(const std::string& target, const std::string& device, bool control,
                                                relayDialOptions options = {}, clientOptions link = {});

}  // namespace viewerapp
