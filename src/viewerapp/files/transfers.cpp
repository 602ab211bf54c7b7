// The transfer queue wired to the session: the seam's per-link, host-facing and transfer entry
// points of the files object, what the queue asks of the session (transferHooks), and the local
// pane's relisting once a download batch has ended.
#include "transfer/transfer.h"
#include "viewerapp/files/files.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

transferHooks Files::queueHooks(App& app, Files& files) {
  transferHooks hooks;
  hooks.sessionPhase = [&app](const std::shared_ptr<client>& link) {
    auto [current, accepted] = app.linkAccepted();
    if (!current || current != link) return transferHooks::phase::Gone;
    if (accepted) return transferHooks::phase::Accepted;
    const connState state = app.state();
    return state == kStateConnecting || state == kStateWaitingConsent ? transferHooks::phase::Waiting
                                                                      : transferHooks::phase::Gone;
  };
  hooks.currentLink = [&app] { return app.currentLink(); };
  hooks.isCurrent = [&app](const std::shared_ptr<client>& link) { return app.isCurrent(link); };
  hooks.quiet = [&app](std::string_view line) { app.quietf("%s", line); };
  hooks.log = [&app](std::string_view line) { app.logf("%s", line); };
  hooks.invalidate = [&app] { app.invalidate(); };
  hooks.owner = [&app] { return std::weak_ptr<void>(app.weak_from_this()); };
  hooks.persist = [&files] { return files.persistXfers(); };
  hooks.moveItemFor = [&files](int batch) -> base::Result<int> {
    ZVN_TRY(const moveStamp stamp, files.moveStampFor(batch));
    return stamp.batch == batch ? stamp.item : 0;
  };
  hooks.moveProgress = [&files](const moveRowEnd& end) { return files.moveProgress(end); };
  hooks.relistRemote = [&app, &files] {
    const std::string path = app.remotePaneSnapshot().path;
    if (!path.empty()) files.remoteBrowse(path, "");
  };
  hooks.relistLocal = [&files](const std::string& folder) { files.relistLocalIfShowing(folder); };
  hooks.noteLocal = [&app](std::string text) { app.notePane(false, std::move(text)); };
  return hooks;
}

// [SECTION] Per link

void Files::linkInstalled() { xfers_.linkInstalled(); }

void Files::transferWorker(std::shared_ptr<client> link) { xfers_.worker(link); }

// [SECTION] From the host

void Files::onFile(bool isMeta, std::span<const uint8_t> bytes) { xfers_.onFile(isMeta, bytes); }

void Files::onFileResult(const wire::Msg& msg) { xfers_.onFileResult(msg); }

// [SECTION] Transfers

void Files::signalDL(std::optional<base::Error> result) { xfers_.signalDL(std::move(result)); }

void Files::closeDownloadFile() { xfers_.closeDownloadFile(); }

bool Files::transferHoldsLink() { return xfers_.holdsLink(); }

void Files::resetForNewTarget() {
  // The local pane is this computer's and the remote calls' ids keep growing across targets; the
  // remote pane, the transfer list, the cut, the moves and the drive belong to the target (the
  // drive serves its folder: unmounted).
  xfers_.reset();
  {
    std::lock_guard lock(mu_);
    remotePane fresh;
    fresh.remoteSeq = remote_.remoteSeq + 1;        // an answer to an older request is dropped
    fresh.listVer = remote_.listVer + 1;
    fresh.remoteSugSeq = remote_.remoteSugSeq + 1;  // and a late completion too
    remote_ = std::move(fresh);
    overPrompt_.clear();
    resumePrompt_.clear();
    resumeAsked_ = false;
    cutMark_.reset();
    pendMove_.reset();
    moves_.clear();
    moveStamp_ = {};
  }
  drive_->stopDrive();
}

void Files::relistLocalIfShowing(const std::string& folder) {
  std::string shown;
  {
    std::lock_guard lock(mu_);
    shown = local_.path;
  }
  if (shown.empty() || transfer::cleanPath(shown) != transfer::cleanPath(folder)) return;
  transfer::dirListing listed = transfer::ListDir(shown);
  if (!listed.entries) return;
  {
    std::lock_guard lock(mu_);
    if (local_.path != shown) return;  // the person went elsewhere meanwhile
    local_.entries = std::move(*listed.entries);
    ++local_.listVer;
  }
  app_.invalidate();
}

}  // namespace viewerapp
