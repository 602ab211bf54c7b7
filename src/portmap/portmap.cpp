/*
 * Runs a mapping attempt through up to three protocols and gathers why each failed. The free
 * functions fetch the process-wide Mapper under processMutex and use it after that lock is
 * released. mapUPnP starts from a cached list of description URLs, while mapNATPMP and mapPCP walk
 * the same filtered gateway guesses; each returns its first success, or else the last error it
 * met. Background tasks hold a shared pointer to their Mapper, which is why Mappers are created
 * through make().
 */
#include "portmap/portmap.h"

#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/task.h"
#include "portmap/natpmp.h"
#include "portmap/upnp.h"

namespace portmap {

const base::Error kErrTimedOut{"port mapping timed out (backgrounded)"};

namespace {

// The one message MapTimeout's task leaves: the slot has room for it whether or not anybody
// still waits, so the task always ends when its Map ends.
struct Outcome {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<base::Result<Result>> value;  // guarded by mutex
};

std::mutex processMutex;  // a leaf
std::shared_ptr<Mapper> processInstance;  // guarded by processMutex

// Whether `control` is an http:// URL on the same IP literal as `description`.
bool sameHttpHost(std::string_view description, std::string_view control) {
  auto gateway = parseUrl(description);
  auto target = parseUrl(control);
  // Both hosts must parse as IP literals, so a host name on either side gives false. Ports are not
  // compared: a gateway may serve its description and its control URL on different ones.
  if (!gateway || !target || target->scheme != "http") return false;
  auto gatewayIp = base::net::Address::parseIp(gateway->host);
  auto targetIp = base::net::Address::parseIp(target->host);
  return gatewayIp && targetIp && gatewayIp->sameIp(*targetIp);
}

}  // namespace

bool netSandboxed() {
  const char* value = std::getenv("QVR_NET_SANDBOX");
  // Only the exact value "1" counts; "true" or an empty value leaves the sandbox off. The
  // environment is read on each call, so a change takes effect without a new Mapper.
  return value != nullptr && std::string_view(value) == "1";
}

bool sandboxAllows(const base::net::Address& target) { return !netSandboxed() || target.isLoopback(); }

bool GloballyRoutable(const base::net::Address& ip) {
  if (!ip.valid()) return false;
  const base::net::Address plain = ip.unmapped();
  if (plain.isUnspecified() || plain.isLoopback() || plain.isPrivate() || plain.isLinkLocal() || plain.isMulticast()) return false;
  if (plain.family() == base::net::Family::IPv4) {
    const auto bytes = plain.ipBytes();
    if (bytes[0] == 255 && bytes[1] == 255 && bytes[2] == 255 && bytes[3] == 255) return false;  // broadcast
    // A /10 fixes the first byte and the top two bits of the second: 100.64.x.x to 100.127.x.x is
    // refused, 100.128.x.x passes.
    if (bytes[0] == 100 && bytes[1] >= 64 && bytes[1] <= 127) return false;  // shared address space (carrier NAT)
  }
  return true;
}

// The constructor is private, which rules out std::make_shared. Shared ownership is required,
// since mapTimeout and prewarm call shared_from_this.
std::shared_ptr<Mapper> Mapper::make(Options options) { return std::shared_ptr<Mapper>(new Mapper(std::move(options))); }

Mapper::Mapper(Options options) : options_(std::move(options)) {}

// Strictly one after another: a later protocol starts only when the earlier one has failed, so the
// waiting times add up. All three errors are kept for the final message.
base::Result<Result> Mapper::map(Proto protocol, int internalPort, int leaseSeconds) {
  auto upnp = mapUPnP(protocol, internalPort, leaseSeconds);
  if (upnp) return upnp;
  auto natpmp = mapNATPMP(protocol, internalPort, leaseSeconds);
  if (natpmp) return natpmp;
  auto pcp = mapPCP(protocol, internalPort, leaseSeconds);
  if (pcp) return pcp;
  return base::fail(base::format("port mapping failed (upnp: %s; natpmp: %s; pcp: %s)", upnp.error().text(),
                                 natpmp.error().text(), pcp.error().text()));
}

base::Result<Result> Mapper::mapTimeout(Proto protocol, int internalPort, int leaseSeconds, base::Duration limit) {
  auto outcome = std::make_shared<Outcome>();
  // The task captures shared pointers to the Mapper and the outcome and copies of the numbers,
  // nothing from this stack frame, because it may outlive the call.
  auto started = base::go("portmap-map", [self = shared_from_this(), outcome, protocol, internalPort, leaseSeconds] {
    auto mapped = self->map(protocol, internalPort, leaseSeconds);
    // Taken only after map has returned, so a caller whose limit runs out is not held up by the
    // attempt.
    std::lock_guard lock(outcome->mutex);
    outcome->value = std::move(mapped);
    outcome->ready.notify_all();
  });
  if (!started) return base::fail(started.error());
  std::unique_lock lock(outcome->mutex);
  // The predicate covers a task that finished before the wait began, as well as spurious wake-ups.
  if (!outcome->ready.wait_for(lock, limit, [&] { return outcome->value.has_value(); })) return base::fail(kErrTimedOut);
  return std::move(*outcome->value);
}

// The useful effect is the filled cache. If the stored list is still fresh, the task ends without
// a search.
void Mapper::prewarm() {
  // Nothing waits for the outcome: a failed start only means the first mapping searches itself.
  (void)base::go("portmap-prewarm", [self = shared_from_this()] { (void)self->cachedDiscoverIGDs(self->options_.timing.search); });
}

base::Result<std::vector<std::string>> Mapper::cachedDiscoverIGDs(base::Duration searchTime) {
  base::Clock& clock = *options_.clock;
  {
    std::lock_guard lock(cacheMutex_);
    // The age test is strict: with a lifetime of 120 s, a list is reused at 119 s and searched
    // anew at 120 s. filled_ tells a stored empty list from no search at all.
    if (filled_ && clock.now() - takenAt_ < options_.timing.cacheLifetime) return locations_;
  }
  // The lock is released during the search, so two callers can search at once; the one that
  // finishes last sets the stored list.
  auto found = options_.search ? options_.search(searchTime)
                               : discoverIGDs(searchTime, options_.targets.ssdpGroup, options_.targets.policy);
  // A failed search leaves the old list and its time untouched, so the next call searches again.
  if (!found) return found;
  std::lock_guard lock(cacheMutex_);
  locations_ = *found;
  takenAt_ = clock.now();
  filled_ = true;
  return found;
}

bool Mapper::cacheFilled() const {
  std::lock_guard lock(cacheMutex_);
  return filled_;
}

std::vector<std::string> Mapper::cachedLocations() const {
  std::lock_guard lock(cacheMutex_);
  return locations_;
}

// Walks the gateways in order; each failing step notes its error in last and moves on.
base::Result<Result> Mapper::mapUPnP(Proto protocol, int internalPort, int leaseSeconds) {
  const Timing& timing = options_.timing;
  auto locations = cachedDiscoverIGDs(timing.search);
  if (!locations || locations->empty()) return base::fail("no UPnP gateway found");
  std::optional<base::Error> last;
  for (const std::string& location : *locations) {
    auto service = findWANService(location, timing.description);
    if (!service) {
      last = service.error();
      continue;
    }
    // The control URL comes from the description: it must stay on the gateway that answered.
    if (!sameHttpHost(location, service->controlURL)) {
      last = base::Error("control URL is not on the gateway's address");
      continue;
    }
    auto localIP = localIPToward(location);
    if (!localIP) {
      last = localIP.error();
      continue;
    }
    // Another external port is tried after any refusal, not just a conflict. For internal port
    // 50000 the order is 50000, 50001, 50002, 51000; the internal port stays the same throughout.
    for (const int externalPort : {internalPort, internalPort + 1, internalPort + 2, internalPort + 1000}) {
      auto added = addPortMapping(service->controlURL, service->serviceType, protocol, *localIP, externalPort,
                                  internalPort, leaseSeconds, timing.soap);
      if (!added) {
        last = added.error();
        continue;
      }
      Result result;
      result.ExternalPort = externalPort;
      // The mapping stands even when the address cannot be learnt: the result then has none.
      if (auto external = getExternalIP(service->controlURL, service->serviceType, timing.soap)) result.ExternalIP = *external;
      return result;
    }
  }
  return base::fail(last.value_or(base::Error("no UPnP gateway found")));
}

std::vector<base::net::Address> Mapper::gateways() const {
  std::vector<base::net::Address> guessed = options_.targets.gateways ? options_.targets.gateways() : natpmpGateways();
  std::vector<base::net::Address> allowed;
  for (const base::net::Address& gateway : guessed) {
    // Whatever port a guess carries is replaced by the configured one.
    if (sandboxAllows(gateway)) allowed.push_back(gateway.withPort(options_.targets.gatewayPort));
  }
  return allowed;
}

base::Result<Result> Mapper::mapNATPMP(Proto protocol, int internalPort, int leaseSeconds) {
  const Exchange exchange{.readTimeout = options_.timing.gatewayRead, .tries = options_.timing.gatewayTries};
  const auto candidates = gateways();
  std::optional<base::Error> last;
  for (const base::net::Address& gateway : candidates) {
    // A silent gateway uses up all its tries before the next is asked. With the defaults, the two
    // guesses for one network can take 2 x 3 x 1.5 s = 9 s.
    auto port = natpmpMap(gateway, protocol, internalPort, leaseSeconds, exchange);
    if (!port) {
      last = port.error();
      continue;
    }
    Result result;
    result.ExternalPort = *port;
    // A second exchange, because the NAT-PMP mapping answer holds no address. Its failure does not
    // undo the mapping; ExternalIP then stays unset.
    if (auto external = natpmpExternalIP(gateway, exchange)) result.ExternalIP = *external;
    return result;
  }
  return base::fail(last.value_or(base::Error("no NAT-PMP gateway found")));
}

base::Result<Result> Mapper::mapPCP(Proto protocol, int internalPort, int leaseSeconds) {
  const Exchange exchange{.readTimeout = options_.timing.gatewayRead, .tries = options_.timing.gatewayTries};
  const auto candidates = gateways();
  std::optional<base::Error> last;
  for (const base::net::Address& gateway : candidates) {
    // One exchange is enough here: a PCP answer carries both the port and the address.
    auto mapped = pcpMap(gateway, protocol, internalPort, leaseSeconds, exchange);
    if (mapped) return mapped;
    last = mapped.error();
  }
  return base::fail(last.value_or(base::Error("no PCP gateway found")));
}

std::shared_ptr<Mapper> processMapper() {
  std::lock_guard lock(processMutex);
  // Made on first use, and again after setProcessMapper was given a null pointer.
  if (!processInstance) processInstance = Mapper::make();
  return processInstance;
}

void setProcessMapper(std::shared_ptr<Mapper> mapper) {
  std::lock_guard lock(processMutex);
  processInstance = std::move(mapper);
}

base::Result<Result> Map(Proto protocol, int internalPort, int leaseSeconds) {
  // The temporary shared pointer keeps this Mapper alive until map returns, even if
  // setProcessMapper replaces it meanwhile.
  return processMapper()->map(protocol, internalPort, leaseSeconds);
}

base::Result<Result> MapTimeout(Proto protocol, int internalPort, int leaseSeconds, base::Duration limit) {
  return processMapper()->mapTimeout(protocol, internalPort, leaseSeconds, limit);
}

void Prewarm() { processMapper()->prewarm(); }

}  // namespace portmap
