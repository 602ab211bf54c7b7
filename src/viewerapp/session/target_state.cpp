// The per-target state of a session: what is forgotten when the session turns to another target,
// and the fields that say how the current link runs (set by connect and by the relay-to-direct
// upgrade).
#include <utility>

#include "viewerapp/session/app.h"

namespace viewerapp {

void App::rebindSessionState() {
  chatLog forgotten;  // freed after the lock
  {
    std::lock_guard lock(mu);
    const std::string key = host_ + ":" + std::to_string(port_);
    if (key == stateHost_) return;  // a reconnect to the same target keeps everything
    stateHost_ = key;

    report_.remoteName.clear();
    report_.remoteVersion.clear();
    report_.remotePlatform.clear();
    report_.remoteID.clear();
    report_.hostNoAudio = report_.hostNoRestart = report_.hostNoFiles = report_.hostNoDelete = false;
    report_.gotRole = false;
    report_.hostFolder.clear();
    report_.hostCaps.clear();
    report_.hostUpdateStatus.clear();
    report_.remoteCursor.clear();
    report_.accessLine.clear();
    report_.accessUntil.clear();
    report_.accessSummary.clear();
    report_.accessSince = {};
    link_.connPhase = 0;

    resumeTok_.clear();
    resumeHost_.clear();
    forgotten = std::exchange(exchange_.chat, {});
    exchange_.chatUnread = 0;
    exchange_.lastRecvClip.clear();
    exchange_.lastRecvImg = {};
    report_.autoQual = report_.autoCols = -1;
    upgrade_.upgrading = false;
    upgrade_.upgradeStatus.clear();
    upgrade_.hostNATKind.clear();  // this machine's own kind stays
    upgrade_.p2pGaveUp = false;
    upgrade_.samePublic = false;
    upgrade_.samePublicHost.clear();
    report_.monitorCount = report_.monitorIndex = 0;
    report_.quotaThrottled = false;
    report_.quotaUsed = report_.quotaLimit = 0;
    exchange_.audioOn = false;
    nettest_.diag.clear();
    nettest_.diagVerdict.clear();
    nettest_.diagRunning = false;
    nettest_.diagCurrent.clear();
  }
  // The link statistics, each under its own guard.
  picture_.video.resetLinkProbe();
  {
    std::lock_guard lock(picture_.statsMu);
    picture_.live.Reset();
  }
  picture_.liveKbps.store(0);
  picture_.liveFps.store(0);
  picture_.screenWaitAt.store(0);
  picture_.screenWaitSaid.store(false);
  (void)picture_.moves.takePending();
  files_->resetForNewTarget();
  side_->resetForNewTarget();
}

void App::recordPath(bool viaRelay, bool p2p, bool reverse, std::string kind) {
  {
    std::lock_guard lock(mu);
    link_.viaRelay = viaRelay;
    link_.p2p = p2p;
    link_.p2pReverse = reverse;
    link_.p2pKind = std::move(kind);
  }
  invalidate();
}

void App::setUpgradeStatus(bool upgrading, std::string status) {
  {
    std::lock_guard lock(mu);
    upgrade_.upgrading = upgrading;
    upgrade_.upgradeStatus = std::move(status);
  }
  invalidate();
}

void App::setP2PGaveUp(bool gaveUp) {
  {
    std::lock_guard lock(mu);
    upgrade_.p2pGaveUp = gaveUp;
  }
  invalidate();
}

void App::noteSamePublic(const std::string& target, bool same) {
  std::lock_guard lock(mu);
  upgrade_.samePublicHost = target;
  upgrade_.samePublic = same;
}

bool App::sharesPublicIP(const std::string& target) const {
  std::lock_guard lock(mu);
  return upgrade_.samePublic && upgrade_.samePublicHost == target;
}

}  // namespace viewerapp
