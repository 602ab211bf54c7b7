// Connection states, the registry marks that follow the connected state, the path label and its
// colour, and the session clock.
#include "base/net/address.h"
#include "base/task.h"
#include "base/text.h"
#include "uitext/uitext.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/device_target.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {
namespace {

// A private, loopback or link-local address: the path label says "LAN".
bool isLocalAddress(const std::string& host) {
  auto address = base::net::Address::parseIp(host);
  if (!address) return false;
  const base::net::Address ip = address->unmapped();
  return ip.isPrivate() || ip.isLoopback() || ip.isLinkLocal();
}

}  // namespace

bool App::applyStateLocked(connState state, std::string detail) {
  bool becameConnected = false;
  if (state == kStateConnected && link_.state != kStateConnected) {
    becameConnected = true;
    link_.sessionStart = clock_.wallNow();
    registry_.markActive(host_, true);
    link_.activeAddr = host_;
    link_.liveKey = liveTargetKey(host_, port_);
    registry_.markLive(link_.liveKey, true);
  }
  if (state != kStateConnected && !link_.activeAddr.empty()) {
    registry_.markActive(link_.activeAddr, false);
    link_.activeAddr.clear();
    registry_.markLive(link_.liveKey, false);
    link_.liveKey.clear();
  }
  link_.state = state;
  link_.errMsg = base::printableText(detail);  // a host's or relay's words may be in it
  return becameConnected;
}

void App::afterStateChange(bool becameConnected) {
  if (becameConnected) {
    // One task however often the host flips the state: the book only needs the latest visit.
    if (auto started = rememberTask_.request([self = shared_from_this()] { self->rememberHost(); }); !started) {
      quietf("recent hosts: not remembered: %v", started.error());
    }
  }
  invalidate();
}

void App::setState(connState state, std::string detail) {
  bool becameConnected;
  {
    std::lock_guard lock(mu);
    becameConnected = applyStateLocked(state, std::move(detail));
  }
  afterStateChange(becameConnected);
}

bool App::setStateFromHost(connState state, std::string detail) {
  bool becameConnected;
  {
    // One hold for the check and the change, as disconnect() marks the end under the same lock.
    std::lock_guard lock(mu);
    if (endedHereLocked()) return false;
    becameConnected = applyStateLocked(state, std::move(detail));
  }
  afterStateChange(becameConnected);
  return true;
}

void App::advanceTo(connState to, connState from) {
  bool becameConnected;
  {
    // One hold for the check and the change: a consent answered meanwhile is never undone.
    std::lock_guard lock(mu);
    if (link_.state != from) return;
    becameConnected = applyStateLocked(to, "");
  }
  afterStateChange(becameConnected);
}

std::string App::liveKeyOf() const {
  std::lock_guard lock(mu);
  return link_.liveKey;
}

void App::releaseLive() {
  std::lock_guard lock(mu);
  registry_.markLive(link_.liveKey, false);
  link_.liveKey.clear();
}

std::string App::transportLabel() const {
  bool viaRelay, p2p, reverse, upgrading, gaveUp;
  std::string kind, status, host;
  {
    std::lock_guard lock(mu);
    viaRelay = link_.viaRelay;
    p2p = link_.p2p;
    reverse = link_.p2pReverse;
    upgrading = upgrade_.upgrading;
    gaveUp = upgrade_.p2pGaveUp;
    kind = link_.p2pKind;
    status = upgrade_.upgradeStatus;
    host = host_;
  }
  if (viaRelay) {
    std::string label(uitext::T("relay"));
    // A status that speaks of the relay itself ("relay · same network, no direct path") says
    // the word once.
    constexpr std::string_view kRelayPrefix = "relay · ";
    if (upgrading && status.starts_with(kRelayPrefix)) return label + " · " + status.substr(kRelayPrefix.size());
    if (upgrading && !status.empty()) return label + " · " + status;
    if (gaveUp) return label + " · " + std::string(uitext::T("P2P unavailable"));
    return label;
  }
  if (p2p) {
    if (reverse) return "Reverse-P2P";
    if (!kind.empty()) return "P2P · " + kind;
    return "P2P";
  }
  if (isLocalAddress(splitZVNTarget(host).first)) return "LAN";
  return std::string(uitext::T("direct"));
}

Role App::transportColorRole() const {
  std::lock_guard lock(mu);
  if (!link_.viaRelay) return Role::Success;
  if (upgrade_.upgrading && !upgrade_.upgradeStatus.empty()) return Role::Warning;
  return Role::MutedText;
}

Color App::transportColor() const { return palette[transportColorRole()]; }

std::string App::sessionElapsed() const {
  base::WallTime start;
  {
    std::lock_guard lock(mu);
    if (link_.state != kStateConnected || link_.sessionStart == base::WallTime{}) return "";
    start = link_.sessionStart;
  }
  return std::string(uitext::T("from ")) + hoursMinutes(start);
}

void App::stampAccessSince() {
  {
    std::lock_guard lock(mu);
    report_.accessSince = clock_.wallNow();
  }
  invalidate();
}

void App::setHostUpdateStatus(std::string status) {
  {
    std::lock_guard lock(mu);
    report_.hostUpdateStatus = std::move(status);
  }
  invalidate();
}

}  // namespace viewerapp
