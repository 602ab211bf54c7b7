// dialDirect: the race over a host's direct candidates. Every candidate is dialled at once on a
// task of its own; the first link that opens wins, and a drain task closes every later one.
//
// Threads: the race state is shared by the caller, the dial tasks and the drain task through a
// shared_ptr, so whichever ends last frees it. The result queue has room for every candidate,
// so a dial task never blocks on it; the last dial task to finish closes it.
#include <algorithm>
#include <atomic>

#include "base/queue.h"
#include "base/task.h"
#include "lanaddr/lanaddr.h"
#include "viewerapp/session/dial.h"
#include "viewerapp/session/path_kinds.h"

namespace viewerapp {
namespace {

struct race {
  explicit race(size_t entries) : links(entries), pending(entries) {}
  base::BoundedQueue<std::shared_ptr<client>> links;
  std::atomic<size_t> pending;  // dial tasks still running
};

bool hasOwnGlobalIPv6() { return !lanaddr::GlobalIPv6s().empty(); }

}  // namespace

std::vector<ep> directCandidates(const relay::Candidates& candidates, bool ownGlobalIPv6) {
  std::vector<ep> list;
  if (!candidates.Online) return list;
  const auto add = [&list](const std::string& host, int port, std::string_view kind) {
    if (host.empty() || port <= 0) return;
    const bool seen = std::any_of(list.begin(), list.end(),
                                  [&](const ep& earlier) { return earlier.host == host && earlier.port == port; });
    if (!seen) list.push_back(ep{host, port, std::string(kind)});
  };
  add(candidates.Reflexive, candidates.Port, kPathPublicIP);
  add(candidates.Reflexive, candidates.Mapped, kPathMappedPort);
  if (ownGlobalIPv6) {
    for (const std::string& address : candidates.IP6) add(address, candidates.Port, kPathIPv6);
  }
  for (const std::string& address : candidates.LAN) add(address, candidates.Port, kPathLAN);
  return list;
}

std::shared_ptr<client> dialDirect(const relay::Candidates* candidates, const std::string& device, bool control,
                                   base::Duration limit, directDialOptions options) {
  if (candidates == nullptr || !candidates->Online) return nullptr;
  const bool ownIPv6 = options.ownGlobalIPv6 ? options.ownGlobalIPv6() : hasOwnGlobalIPv6();
  const std::vector<ep> entries = directCandidates(*candidates, ownIPv6);
  if (entries.empty()) return nullptr;

  auto shared = std::make_shared<race>(entries.size());
  for (const ep& entry : entries) {
    clientOptions linkOptions = options.link;
    linkOptions.pathKind = entry.kind;
    auto started = base::go("direct-dial", [shared, entry, device, control, limit, linkOptions] {
      auto dialled = dialTimeout(entry.host, entry.port, device, control, limit, linkOptions);
      if (dialled && !shared->links.tryPush(*dialled)) (*dialled)->close();  // the race was given up
      if (shared->pending.fetch_sub(1) == 1) shared->links.close();
    });
    // A candidate whose dial could not start counts as a failed one.
    if (!started && shared->pending.fetch_sub(1) == 1) shared->links.close();
  }

  std::optional<std::shared_ptr<client>> winner = shared->links.pop();
  if (!winner) return nullptr;  // every dial failed
  auto drain = [shared] {
    while (auto loser = shared->links.pop()) (*loser)->close();
  };
  if (!base::go("direct-drain", drain)) {
    // No task to wait for the slower dials: give up on them now. Each closes what it still
    // brings, as it finds the race closed.
    shared->links.close();
    while (auto loser = shared->links.tryPop()) (*loser)->close();
  }
  return std::move(*winner);
}

}  // namespace viewerapp
