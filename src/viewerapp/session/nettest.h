// The connection test: for one target (a device ID or an address) it finds out which of the
// session engine's paths would work — the relay, each direct candidate over HTTP, the NAT kinds,
// and test runs of the peer-to-peer paths — and reports them as ordered rows and a verdict on the
// session record (App::runConnectivityTest). It opens no session: every check opens its own
// sockets and relay connections and closes them before it returns.
//
//   base::go("connection-test", [app] { app->runConnectivityTest(); });   // one run per App at a time
//   app->snapshot().diag / diagVerdict / diagRunning / diagCurrent        // what the screens draw
//
// This file holds the rows and their record on the session (connTestRecord), the world the test
// reaches through (connTestServices, faked by tests), its time limits, and the pure pieces the run
// is made of (the rows about the relay, the version, the NAT kinds, the probe list and the
// verdict), kept apart so they are tested as tables. The run itself is in nettest.cpp, its checks
// in nettest_checks.cpp and nettest_punch.cpp. Nothing here holds state: any task may call it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/result.h"
#include "relay/candidates.h"
#include "relay/client.h"
#include "relay/token.h"
#include "ws/conn.h"

namespace viewerapp {

// One result row.
struct diagLine {
  std::string Label;
  bool OK = false;
  std::string Detail;
  bool operator==(const diagLine&) const = default;
};

// The test's rows on the session record, guarded by App::mu: the rows, the verdict, whether a run
// is under way and the step in progress ("" for none).
struct connTestRecord {
  std::vector<diagLine> diag;                 // (mu)
  std::string diagVerdict;                    // (mu)
  bool diagRunning = false;                   // (mu)
  std::string diagCurrent;                    // (mu)
};

// One direct candidate to probe.
struct probeTarget {
  std::string label;
  std::string host;  // an IPv4 or IPv6 literal or a name
  int port = 0;
  bool operator==(const probeTarget&) const = default;
};

// What a host program serves at "/healthz" on its session port.
struct healthInfo {
  bool OK = false;
  std::string ID;
  std::string Version;
  std::string Platform;
  int64_t Port = 0;
  int64_t Mapped = 0;
  std::vector<std::string> LAN;
  std::vector<std::string> IP6;
};

// The outcome of one health request.
struct healthProbe {
  int64_t elapsedMs = 0;
  std::optional<healthInfo> info;  // with a 200 answer; empty fields when the body did not decode
  base::Status status;             // the transport error, or "HTTP %d"
};

// One health request: GET http://host:port/healthz within `limit`, never through a proxy.
healthProbe probeHealthz(const std::string& host, int port, base::Duration limit, base::Clock& clock);


// Time limits of the checks; tests shorten them.
struct connTestLimits {
  base::Duration healthProbe = std::chrono::seconds(3);
  base::Duration localReflector = std::chrono::seconds(3);
  base::Duration localNAT = std::chrono::seconds(3);
  base::Duration punchReflector = std::chrono::seconds(5);  // forward punch and reverse dial
  base::Duration punchMapping = std::chrono::milliseconds(1500);
  base::Duration relayAnswer = std::chrono::seconds(12);
  base::Duration punch = std::chrono::seconds(6);
  base::Duration dialBack = std::chrono::seconds(10);
  base::Duration birthdayReflector = std::chrono::seconds(3);  // for each socket in turn
  base::Duration birthdayPunch = std::chrono::seconds(8);
};
inline constexpr int kBirthdayPredicted = 64;
inline constexpr int kPortMapLeaseSeconds = 120;
// A health answer is read up to this size; the rest is not read.
inline constexpr size_t kMaxHealthBytes = 64 * 1024;

// A UDP port mapping on the router: the external address, or why there is none.
using udpMapper = std::function<base::Result<base::net::Address>(uint16_t localPort, int leaseSeconds,
                                                                 std::optional<base::Duration> limit)>;

// The world the test reaches through. Every member has a default (withDefaults).
struct connTestServices {
  // The relay's lookup (default: the process's relay client).
  std::function<base::Result<relay::Candidates>(const std::string& id)> lookup;
  // A signalling connection to the relay, carrying no account key (default: the process's client).
  std::function<base::Result<relay::Dialled>()> dialRelay;
  std::function<std::string(const std::string& id, relay::TokenRole role)> token;
  // The UDP reflector of the built-in plain relay endpoint; invalid when none can be derived.
  std::function<base::net::Address()> reflector;
  // This machine's global IPv6 addresses and its IPv4 LAN addresses (default: lanaddr).
  std::function<std::vector<std::string>()> globalIPv6s;
  std::function<std::vector<std::string>()> lanV4;
  // This machine's NAT kind: "cone", "symmetric", "blocked" or "unknown" (default: the session's
  // own detection, the one its relay-to-direct upgrade asks, given to withDefaults).
  std::function<std::string()> myNATKind;
  // A router mapping for a UDP port (default: the process's router mapping). A failed mapping
  // only means that no mapped endpoint is offered.
  udpMapper mapUDP;
  // Whether an external address may be offered to a peer (default: the router mapping's rule).
  std::function<bool(const base::net::Address&)> globallyRoutable;
  connTestLimits limits;
  base::Clock* clock = nullptr;  // elapsed times (default: the system clock)
};

// `ownNATKind` answers myNATKind when the services leave it unset.
connTestServices withDefaults(connTestServices services, std::function<std::string()> ownNATKind);

// [SECTION] Pure pieces of the run

// "host:port", an IPv6 literal (any host with a colon) in brackets.
std::string hostPortText(std::string_view host, int port);

// The "Relay" row of a lookup, and whether the ID steps go on to the local checks (host offline)
// or to the probes (host online).
enum class relayOutcome { Failed, Offline, Online };
std::pair<diagLine, relayOutcome> relayRow(const base::Result<relay::Candidates>& lookup, std::string_view id);
// "Version match", or nothing when the host reported no version.
std::optional<diagLine> versionRow(const relay::Candidates& candidates, std::string_view ours);
// The direct probes in order: the mapped port, the public address, each IPv6, each LAN address.
std::vector<probeTarget> probeList(const relay::Candidates& candidates);
// The row of a health probe of `target` under `label`.
diagLine probeRow(const probeTarget& target, const healthProbe& probe);
// "NAT type" from both kinds (an empty host kind reads "unknown").
diagLine natRow(std::string_view mine, std::string_view host);
// "cone", "symmetric", "blocked" or "unknown" for a detection result 1, 2, 3 or anything else.
std::string natWord(int kind);
// The closing text: counts, the OK and FAILED labels, two new lines and the first sentence that
// applies.
std::string diagVerdictText(const std::vector<diagLine>& rows, bool directFound, bool p2pFound, bool p2pRan);

// "/healthz" body; nothing when it is not a JSON object of the right member types.
std::optional<healthInfo> decodeHealth(std::string_view body);

// One relay message as the punch checks read it while they wait for the host's answer.
struct punchWait {
  enum class Kind { Skip, Answer, End };
  Kind kind = Kind::Skip;
  std::vector<base::net::Address> endpoints;  // Answer: the host's endpoints (possibly none)
};
punchWait readPunchReply(const ws::Message& message);

}  // namespace viewerapp
