// The per-target state of a session: what is forgotten when the session turns to another target,
// and the fields that say how the current link runs (set by connect and by the relay-to-direct
// upgrade).
#include "viewerapp/session/app.h"

namespace viewerapp {

void App::rebindSessionState() {
  {
    std::lock_guard lock(mu);
    const std::string key = host_ + ":" + std::to_string(port_);
    if (key == stateHost_) return;  // a reconnect to the same target keeps everything
    stateHost_ = key;

    remoteName_.clear();
    remoteVersion_.clear();
    remotePlatform_.clear();
    remoteID_.clear();
    hostNoAudio_ = hostNoRestart_ = hostNoFiles_ = hostNoDelete_ = false;
    gotRole_ = false;
    hostFolder_.clear();
    hostCaps_.clear();
    hostUpdateStatus_.clear();
    remoteCursor_.clear();
    accessLine_.clear();
    accessUntil_.clear();
    accessSummary_.clear();
    accessSince_ = {};
    connPhase_ = 0;

    remotePane fresh;
    fresh.remoteSeq = remote_.remoteSeq + 1;          // an answer to an older request is dropped
    fresh.listVer = remote_.listVer + 1;
    fresh.remoteSugSeq = remote_.remoteSugSeq + 1;    // and a late completion too
    remote_ = std::move(fresh);

    resumeTok_.clear();
    resumeHost_.clear();
    chat_.clear();
    chatUnread_ = 0;
    lastRecvClip_.clear();
    lastRecvImg_ = {};
    autoQual_ = autoCols_ = -1;
    upgrading_ = false;
    upgradeStatus_.clear();
    hostNATKind_.clear();  // this machine's own kind stays
    p2pGaveUp_ = false;
    samePublic_ = false;
    samePublicHost_.clear();
    monitorCount_ = monitorIndex_ = 0;
    quotaThrottled_ = false;
    quotaUsed_ = quotaLimit_ = 0;
    audioOn_ = false;
    diag_.clear();
    diagVerdict_.clear();
    diagRunning_ = false;
    diagCurrent_.clear();
  }
  // The link statistics, each under its own guard.
  video_.resetLinkProbe();
  {
    std::lock_guard lock(statsMu_);
    live_.Reset();
  }
  liveKbps_.store(0);
  liveFps_.store(0);
  screenWaitAt_.store(0);
  screenWaitSaid_.store(false);
  (void)moves_.takePending();
  files_->resetForNewTarget();
  side_->resetForNewTarget();
}

void App::recordPath(bool viaRelay, bool p2p, bool reverse, std::string kind) {
  {
    std::lock_guard lock(mu);
    viaRelay_ = viaRelay;
    p2p_ = p2p;
    p2pReverse_ = reverse;
    p2pKind_ = std::move(kind);
  }
  invalidate();
}

void App::setUpgradeStatus(bool upgrading, std::string status) {
  {
    std::lock_guard lock(mu);
    upgrading_ = upgrading;
    upgradeStatus_ = std::move(status);
  }
  invalidate();
}

void App::setP2PGaveUp(bool gaveUp) {
  {
    std::lock_guard lock(mu);
    p2pGaveUp_ = gaveUp;
  }
  invalidate();
}

void App::noteSamePublic(const std::string& target, bool same) {
  std::lock_guard lock(mu);
  samePublicHost_ = target;
  samePublic_ = same;
}

bool App::sharesPublicIP(const std::string& target) const {
  std::lock_guard lock(mu);
  return samePublic_ && samePublicHost_ == target;
}

}  // namespace viewerapp
