/*
 * Checks a target on a spawned task and leaves the outcome in fields guarded by mu_, where later
 * frames pick it up. beginConnect claims dialing, the task runs probeZVNTarget, and an empty
 * failure text sets dialOpen beside the target and key. takeConnect, called from zvnHome::handle,
 * then hands that pair out once.
 */
#include "viewerapp/home/connect_probe.h"

#include <mutex>

#include "base/net/address.h"
#include "base/text.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

std::string probeDialAddress(const std::string& host, int port) {
  return base::net::joinHostPort(host, std::to_string(port <= 0 ? kDefaultHostPort : port));
}

std::string probeZVNTarget(const std::string& target, const zvnHomeServices& services, std::stop_token stop) {
  if (isZVNID(target)) {
    auto online = services.relayProbe(normalizeZVNID(target), services.timings.relayProbeTimeout, stop);
    // No value means the relay gave no answer; a value of false means it answered that the ID is
    // offline.
    if (!online) return kProbeRelayUnreachableText;
    if (!*online)
      return "ID " + std::string(base::trimSpace(target)) +
             " is not online — that machine is not connected to the ZVN server right now.";
    return "";
  }
  const auto [host, port] = splitZVNTarget(target);
  if (host.empty()) return kProbeNoTargetText;
  const std::string address = probeDialAddress(host, port);
  if (!services.dialTCP(address, services.timings.tcpProbeTimeout, stop))
    return "Nothing answered at " + address + " — check the address, and that ZVN is running and sharing on that machine.";
  return "";
}

void zvnHomeState::beginConnect(const std::string& typed, const std::string& key) {
  std::string target = withDefaultPort(typed);
  {
    std::unique_lock lock(mu_);
    if (fields_.dialing) return;  // one probe at a time: this request is dropped
    fields_.dialing = true;
    fields_.dialErr.clear();
    // Drops an earlier pass not yet taken, so takeConnect cannot return the old target during this
    // probe.
    fields_.dialOpen = false;
  }
  invalidate();
  auto started = spawn("connect-probe", [this, target = std::move(target), key](std::stop_token stop) {
    // Runs without mu_, so a slow probe does not block frames that need the lock.
    std::string failure = probeZVNTarget(target, services_, stop);
    {
      std::unique_lock lock(mu_);
      fields_.dialing = false;
      fields_.dialErr = failure;
      if (failure.empty()) {
        fields_.dialOpen = true;
        fields_.dialTarget = target;
        fields_.dialKey = key;
      }
    }
    invalidate();
  });
  // No task will reset dialing here; left true, it would make every later beginConnect return
  // early.
  if (started) return;
  {
    std::unique_lock lock(mu_);
    fields_.dialing = false;
    fields_.dialErr = started.error().text();
  }
  invalidate();
}

zvnReadyTarget zvnHomeState::takeConnect() {
  std::unique_lock lock(mu_);
  if (!fields_.dialOpen) return {};
  fields_.dialOpen = false;
  return {fields_.dialTarget, fields_.dialKey, true};
}

}  // namespace viewerapp
