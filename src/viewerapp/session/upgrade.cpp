// The relay-to-direct upgrade: while a session runs on the relay, a loop on a task of its own
// keeps looking for a better path (the direct race, the remembered path, the IPv6 punch, the
// forward punch, the reverse dial, the birthday punch) and moves the live session onto the first
// new link that passes the upgrade key exchange (handoffTo). The session never ends for it: the
// state stays connected, the old link's tasks notice they are no longer current and end.
//
//   first phase   waits 2, 5, 8, 11, 14, 15, 15 … s; ends 300 s after the start, or 120 s after
//                 the first pass that tried
//   second phase  one pass every 300 s (no remembered path, no shared-address check, no
//                 birthday punch), until the session leaves the relay
//
// A pass is skipped while the state is not connected or a transfer holds the link; the loop ends
// quietly once the relay link is no longer current, the user ended the session or the target
// changed. Its waits run on the session clock and wake for those ends (reconnectWake_).
// `upgrading` and the status text belong to the relay link the loop runs for: every end of that
// link and a change of target clear them at once, and a pass still running then writes no more.
// Locks: `mu` only for short reads and writes; never across a dial, a key exchange or a wait
// (the wait releases it). The files object is asked before `mu` is taken.
#include "base/format.h"
#include "dbg/redact.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/p2p_dial.h"

namespace viewerapp {
namespace {

constexpr std::string_view kNATSymmetric = "symmetric";
constexpr std::string_view kNATBlocked = "blocked";

bool punchable(const std::string& kind) { return kind != kNATSymmetric && kind != kNATBlocked; }

// An error fit for the quiet log: paths and addresses masked.
std::string quietError(const base::Error& error) { return dbg::maskAddresses(dbg::Redact(error.text())); }

}  // namespace

// [SECTION] The loop's parts

bool App::upgradeOursLocked(const std::string& target, const std::shared_ptr<client>& relayLink) const {
  return !link_.manualDisconnect && link_.cli == relayLink && host_ == target;
}

void App::forgetUpgradeLocked() {
  upgrade_.upgrading = false;
  upgrade_.upgradeStatus.clear();
  upgrade_.upgradeStop.request_stop();
}

std::stop_token App::upgradeStopFor(const std::string& target, const std::shared_ptr<client>& relayLink) {
  std::lock_guard lock(mu);
  if (!upgradeOursLocked(target, relayLink)) {
    std::stop_source over;
    over.request_stop();
    return over.get_token();
  }
  upgrade_.upgradeStop.request_stop();  // a loop still running is for a link that is no longer the session's
  upgrade_.upgradeStop = std::stop_source();
  return upgrade_.upgradeStop.get_token();
}

bool App::upgradeWait(base::Duration wait, const std::string& target, const std::shared_ptr<client>& relayLink) {
  std::unique_lock lock(mu);
  const auto over = [&] { return !upgradeOursLocked(target, relayLink); };
  clock_.waitUntil(lock, reconnectWake_, clock_.now() + wait, {}, over);
  return !over();
}

App::upgradePass App::upgradeDecide(const std::string& target, const std::shared_ptr<client>& relayLink) {
  const bool busy = files_->transferHoldsLink();  // the files' lock comes before mu
  std::lock_guard lock(mu);
  if (!upgradeOursLocked(target, relayLink)) return upgradePass::Stop;
  if (link_.state != kStateConnected || busy) return upgradePass::Skip;
  upgrade_.upgrading = true;
  return upgradePass::Try;
}

void App::setUpgradeText(const std::string& target, const std::shared_ptr<client>& relayLink, std::string text) {
  {
    // A pass still running when its session ended says nothing more: the next link's state is
    // not its own.
    std::lock_guard lock(mu);
    if (!upgradeOursLocked(target, relayLink)) return;
    upgrade_.upgradeStatus = std::move(text);
  }
  invalidate();
}

base::Status App::keyUpgradeLink(client& link, client& relayLink) {
  const std::vector<uint8_t> secret = relayLink.upgradeSecret();
  if (!secret.empty()) return link.handshakeUpgrade(secret, relayLink.e2eFingerprint());
  return link.handshakeE2E(handshakeKey());
}

void App::endUpgrade(const std::shared_ptr<client>& relayLink) {
  {
    std::lock_guard lock(mu);
    if (link_.cli == relayLink) {
      forgetUpgradeLocked();
      if (link_.viaRelay) upgrade_.p2pGaveUp = true;
    }
  }
  invalidate();
}

// [SECTION] The loop

void App::upgradeToDirect(const std::string& target, const std::shared_ptr<client>& relayLink) {
  const std::stop_token stop = upgradeStopFor(target, relayLink);
  const auto status = [&](const std::string& text) { setUpgradeText(target, relayLink, text); };
  // Keys the new link and hands the session over; true when the loop is done (whatever the
  // hand-off said), false after a failed exchange (the link closed, the pass over).
  const auto moveTo = [&](const std::shared_ptr<client>& link, std::string_view failedLine) {
    if (auto keyed = keyUpgradeLink(*link, *relayLink); !keyed) {
      link->close();
      quietf(failedLine, link->pathKind(), quietError(keyed.error()));
      return false;
    }
    (void)handoffTo(link, relayLink, target);
    return true;
  };

  if (device_.empty()) return endUpgrade(relayLink);

  // First phase.
  const base::SteadyTime startDeadline = clock_.now() + kUpgradeStartPhase;
  std::optional<base::SteadyTime> tryDeadline;
  base::Duration wait = kUpgradeFirstWait;
  bool stickyTried = false;
  std::optional<base::SteadyTime> lastBirthday;
  while (clock_.now() < tryDeadline.value_or(startDeadline)) {
    if (!upgradeWait(wait, target, relayLink)) return endUpgrade(relayLink);
    if (wait < kUpgradeLongestWait) wait = std::min<base::Duration>(wait + kUpgradeWaitGrowth, kUpgradeLongestWait);
    const upgradePass pass = upgradeDecide(target, relayLink);
    if (pass == upgradePass::Stop) return endUpgrade(relayLink);
    if (pass == upgradePass::Skip) continue;
    if (!tryDeadline) tryDeadline = clock_.now() + kUpgradeTryPhase;

    status("looking for a direct path…");
    std::shared_ptr<client> link = relay_->tryDirect(*this, target, kUpgradeDirectRace).link;
    if (!link && !stickyTried) {
      stickyTried = true;
      link = relay_->stickyDial(*this, target, status, stop);
    }
    if (!link && relay_->ownGlobalIPv6()) {
      status("IPv6 punching…");
      link = relay_->tryPunchIPv6(*this, target, stop);
    }
    if (!link && sharesPublicIP(target)) {
      status("relay · same network, no direct path");
      continue;
    }
    if (!link) {
      const auto [hostKind, myKind] = natTypes(target, stop);
      const bool forward = punchable(hostKind);
      const bool reverse = punchable(myKind);
      if (forward) {
        status("hole-punching…");
        link = relay_->tryPunch(*this, target, stop);
      }
      if (!link && reverse) {
        status("reverse-dialing…");
        link = relay_->tryReverseDial(*this, target, stop);
      }
      if (!link && (!lastBirthday || clock_.now() - *lastBirthday >= kUpgradeBirthdayGap)) {
        lastBirthday = clock_.now();
        status("birthday-punching (symmetric NAT)…");
        link = relay_->tryPunchBirthday(*this, target, stop);
        if (!link && !forward && !reverse) {
          status("relay · both ends symmetric NAT");
          continue;
        }
      }
    }
    if (link) {
      if (moveTo(link, "upgrade: %s opened but e2e failed: %s")) return endUpgrade(relayLink);
      continue;
    }
    status("");
  }

  // Between the phases.
  if (currentLink() != relayLink || host() != target) return endUpgrade(relayLink);
  quietf("upgrade: no direct path within %s — staying on relay", base::formatDuration(kUpgradeTryPhase));

  // Second phase.
  for (;;) {
    if (!upgradeWait(kUpgradeReprobe, target, relayLink)) return endUpgrade(relayLink);
    const upgradePass pass = upgradeDecide(target, relayLink);
    if (pass == upgradePass::Stop) return endUpgrade(relayLink);
    if (pass == upgradePass::Skip) continue;

    status("re-probing for a direct path…");
    std::shared_ptr<client> link = relay_->tryDirect(*this, target, kUpgradeDirectRace).link;
    if (!link && relay_->ownGlobalIPv6()) link = relay_->tryPunchIPv6(*this, target, stop);
    if (!link) {
      const auto [hostKind, myKind] = natTypes(target, stop);
      if (punchable(hostKind)) link = relay_->tryPunch(*this, target, stop);
      if (!link && punchable(myKind)) link = relay_->tryReverseDial(*this, target, stop);
    }
    if (link && moveTo(link, "upgrade: re-probe %s opened but e2e failed: %s")) return endUpgrade(relayLink);
    status("");
  }
}

// [SECTION] The hand-off

bool App::handoffTo(const std::shared_ptr<client>& newLink, const std::shared_ptr<client>& oldLink,
                    const std::string& target) {
  newLink->setCallbacks(callbacksFor(newLink));
  // The old link's frames may still arrive: each figure is reset under the guard its updates take.
  picture_.video.resetLinkProbe();
  {
    std::lock_guard lock(picture_.statsMu);
    picture_.live.Reset();
  }
  picture_.liveKbps.store(0);
  picture_.liveFps.store(0);

  const std::string kind = newLink->pathKind();
  bool stillOurs = false;
  {
    std::lock_guard lock(mu);
    stillOurs = link_.cli == oldLink && !link_.manualDisconnect && link_.state == kStateConnected && host_ == target;
    if (stillOurs) {
      link_.cli = newLink;
      link_.viaRelay = false;
      link_.p2p = true;
      link_.p2pReverse = newLink->reverse();
      link_.p2pKind = kind;
      forgetUpgradeLocked();
    }
  }
  if (!stillOurs) {
    newLink->close();
    return false;
  }
  reconnectWake_.notify_all();

  files_->signalDL(kConnectionDropped);
  picture_.scr.reset();
  picture_.screenWaitAt.store(0);
  picture_.screenWaitSaid.store(false);
  if (auto started = startLinkTasks(newLink); !started) {
    // The tasks that did start end once the link is no longer current; the close below makes it
    // a drop that reconnects.
    logf("the direct path could not start: %v", started.error());
    quietf("upgrade: tasks not started: %s", quietError(started.error()));
    newLink->close();
    oldLink->close();
    return false;
  }
  (void)newLink->sendCtrl(viewerInfo());
  oldLink->close();
  rememberPath(target, kind);
  quietf("upgrade: migrated to %s — relay dropped", kind);
  invalidate();
  return true;
}

// [SECTION] NAT kinds

std::pair<std::string, std::string> App::natTypes(const std::string& target, std::stop_token stop) {
  std::string mine, theirs;
  {
    std::lock_guard lock(mu);
    mine = upgrade_.myNATKind;
    theirs = upgrade_.hostNATKind;
  }
  if (mine.empty()) {
    mine = detectMyNAT(stop);
    std::lock_guard lock(mu);
    if (!stop.stop_requested()) upgrade_.myNATKind = mine;
  }
  if (theirs.empty()) {
    theirs = relay_->hostNATKind(target);
    if (!theirs.empty()) {
      std::lock_guard lock(mu);
      upgrade_.hostNATKind = theirs;
    }
  }
  return {theirs, mine};
}

std::string App::detectMyNAT(std::stop_token stop) { return relay_->detectMyNAT(std::move(stop)); }

}  // namespace viewerapp
