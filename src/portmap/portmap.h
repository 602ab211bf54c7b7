// portmap: asks the router in front of this machine to forward an external UDP (or TCP) port to
// a local port, so that a peer on the internet can reach a socket of ours directly. Three
// protocols in a fixed order: UPnP IGD (SSDP search, then SOAP over HTTP), NAT-PMP, then PCP.
// Nothing is renewed or removed: a mapping lapses on the router when its lease ends.
//
//   auto mapped = portmap::MapTimeout(portmap::kUDP, socket.localAddress().port(), 120, 1500ms);
//   if (mapped && portmap::GloballyRoutable(mapped->ExternalIP)) offer(mapped->ExternalIP, mapped->ExternalPort);
//
// The free functions use the process's Mapper; tests make Mappers of their own that point at
// fake gateways on loopback (Targets), with short timings. Under QVR_NET_SANDBOX=1 (set by the
// test scripts) no search or gateway guess goes anywhere but to loopback targets.
//
// Threads: any thread may call anything. The only shared state is each Mapper's gateway cache,
// guarded by cacheMutex_, which is never held during network I/O. MapTimeout and Prewarm start
// one background task each (base::go); the task keeps its Mapper alive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/result.h"

namespace portmap {

using namespace std::chrono_literals;

// The transport of a mapping: 1 is UDP, every other value TCP.
struct Proto {
  int value = 1;
  // The protocol word of the UPnP request: "UDP" or "TCP".
  std::string_view upnpName() const { return value == 1 ? "UDP" : "TCP"; }
};
inline constexpr Proto kUDP{1};
inline constexpr Proto kTCP{2};

// A mapping the router made. ExternalIP is as the router reported it (IPv4 or IPv6), or no
// address (!valid()) when the mapping was made but the address could not be learned.
struct Result {
  base::net::Address ExternalIP;
  int ExternalPort = 0;
};

// [SECTION] Where packets go, and how long things take

// Which description hosts an SSDP answer may name. The test policy also admits 127.0.0.0/8, so
// that the fake gateways can run on loopback; it is only ever set in code, never from outside.
enum class AddressPolicy { Production, AdmitLoopbackForTests };

inline constexpr std::string_view kSsdpGroup = "239.255.255.250:1900";
inline constexpr uint16_t kGatewayPort = 5351;  // NAT-PMP and PCP

struct Targets {
  base::net::Address ssdpGroup = base::net::Address::parse(kSsdpGroup).value();
  // The NAT-PMP and PCP gateway guesses (port ignored); unset: natpmpGateways().
  std::function<std::vector<base::net::Address>()> gateways;
  uint16_t gatewayPort = kGatewayPort;
  AddressPolicy policy = AddressPolicy::Production;
};

inline constexpr auto kSearchTime = 3s;            // one SSDP search, listening for answers
inline constexpr auto kCacheLifetime = 120s;       // a stored gateway list is reused this long
inline constexpr auto kDescriptionTimeout = 4s;    // fetching a device description
inline constexpr auto kSoapTimeout = 5s;           // one SOAP call
inline constexpr auto kGatewayReadTimeout = 1500ms;  // one NAT-PMP or PCP read
inline constexpr int kGatewayTries = 3;            // sends per NAT-PMP or PCP exchange

struct Timing {
  base::Duration search = kSearchTime;  // the search of Map and of Prewarm
  base::Duration cacheLifetime = kCacheLifetime;
  base::Duration description = kDescriptionTimeout;
  base::Duration soap = kSoapTimeout;
  base::Duration gatewayRead = kGatewayReadTimeout;
  int gatewayTries = kGatewayTries;
};

using SearchFunction = std::function<base::Result<std::vector<std::string>>(base::Duration searchTime)>;

struct Options {
  Targets targets;
  Timing timing;
  base::Clock* clock = &base::systemClock();  // the cache's age
  SearchFunction search;                      // unset: discoverIGDs toward targets.ssdpGroup
};

// [SECTION] The entry operations

// UPnP, then NAT-PMP, then PCP; the first success. When all fail: "port mapping failed (upnp:
// ...; natpmp: ...; pcp: ...)".
base::Result<Result> Map(Proto protocol, int internalPort, int leaseSeconds);
// Map on a background task, waiting at most `limit`; then "port mapping timed out
// (backgrounded)" while the attempt runs on and still fills the gateway cache.
base::Result<Result> MapTimeout(Proto protocol, int internalPort, int leaseSeconds, base::Duration limit);
// Starts one cached gateway search (3 s) on a background task and returns at once.
void Prewarm();
// Whether the address is a public unicast address: false for no address, unspecified,
// loopback, private, link-local, multicast, broadcast and 100.64.0.0/10.
bool GloballyRoutable(const base::net::Address& ip);

extern const base::Error kErrTimedOut;  // "port mapping timed out (backgrounded)"

class Mapper : public std::enable_shared_from_this<Mapper> {
 public:
  static std::shared_ptr<Mapper> make(Options options = {});

  base::Result<Result> map(Proto protocol, int internalPort, int leaseSeconds);
  base::Result<Result> mapTimeout(Proto protocol, int internalPort, int leaseSeconds, base::Duration limit);
  void prewarm();

  base::Result<Result> mapUPnP(Proto protocol, int internalPort, int leaseSeconds);
  base::Result<Result> mapNATPMP(Proto protocol, int internalPort, int leaseSeconds);
  base::Result<Result> mapPCP(Proto protocol, int internalPort, int leaseSeconds);

  // The stored list while it is younger than the cache lifetime (an empty one too); else a
  // search, stored unless it failed.
  base::Result<std::vector<std::string>> cachedDiscoverIGDs(base::Duration searchTime);
  // Whether a search has been stored, and its list (for tests and diagnostics).
  bool cacheFilled() const;
  std::vector<std::string> cachedLocations() const;

  const Options& options() const { return options_; }

 private:
  explicit Mapper(Options options);
  // The gateway guesses that may be asked (only loopback ones under the sandbox).
  std::vector<base::net::Address> gateways() const;

  const Options options_;
  mutable std::mutex cacheMutex_;
  std::vector<std::string> locations_;  // guarded by cacheMutex_
  base::SteadyTime takenAt_{};          // guarded by cacheMutex_
  bool filled_ = false;                 // guarded by cacheMutex_
};

// The process's Mapper (production targets and timings).
std::shared_ptr<Mapper> processMapper();
// Replaces the process's Mapper (its cache starts empty). Tests of the program's start-up point
// it at fake gateways.
void setProcessMapper(std::shared_ptr<Mapper> mapper);

// Whether QVR_NET_SANDBOX=1: searches and gateway guesses then go only to loopback targets.
bool netSandboxed();
// Whether a search or gateway request may go to `target` now (always, unless sandboxed).
bool sandboxAllows(const base::net::Address& target);

}  // namespace portmap
