// The files object: construction, the seam's per-link and host-facing entry points, and the
// hooks of the work not built yet (each says so, in the quiet log or as its error).
#include "viewerapp/files/files.h"

#include "viewerapp/session/app.h"

namespace viewerapp {

const base::Error kFilesNotBuilt{"files: not built in this version"};

namespace {

base::Error notBuilt(std::string_view what) { return base::Error::withCause(std::string(what), kFilesNotBuilt); }

fsxHooks hooksFor(App& app) {
  fsxHooks hooks;
  hooks.session = [&app] {
    auto [link, accepted] = app.linkAccepted();
    return fsxHooks::linkState{std::move(link), accepted};
  };
  hooks.isCurrent = [&app](const std::shared_ptr<client>& link) { return app.isCurrent(link); };
  hooks.quiet = [&app](std::string_view line) { app.quietf("%s", line); };
  return hooks;
}

}  // namespace

Files::Files(App& app, filesOptions options)
    : app_(app),
      timings_(options.timings),
      removal_(std::move(options.removal)),
      fsx_(hooksFor(app), app.clock(), options.timings,
           options.fsxGate != nullptr ? *options.fsxGate : fsxLogGate::process()),
      drive_(std::make_unique<driveServer>(app, fsx_, options.timings, std::move(options.drive))) {}

Files::~Files() {
  // The drive is unmounted and its mount task joined before the remote calls go.
  drive_.reset();
}

// [SECTION] Per link

void Files::linkInstalled() {
  // Downloads are not built yet: there is no download wake-up to make for the new link.
  droppedSaid_.store(false);
}

void Files::transferWorker(std::shared_ptr<client>) {
  // The transfer queue is not built yet: nothing is ever queued, so no link needs a worker.
  app_.quietf("xfer: no transfer worker for this link — the transfer queue is not built in this version");
}

// [SECTION] From the host

void Files::sayDropped(std::string_view what) {
  if (droppedSaid_.exchange(true)) return;
  app_.quietf("xfer: %s dropped — transfers are not built in this version (said once per link)", what);
}

void Files::onFile(bool isMeta, std::span<const uint8_t>) {
  sayDropped(isMeta ? "file-channel message" : "file-channel data");
}

void Files::onFileResult(const wire::Msg&) { sayDropped("file-result"); }

bool Files::errorConcernsDownload(const std::string&, const std::string&) {
  return false;  // downloads are not built yet: none is running
}

// [SECTION] Transfers and drive

void Files::offerResume() {
  app_.quietf("resume: nothing offered — saving and resuming interrupted transfers is not built in this version");
}

void Files::signalDL(std::optional<base::Error>) {
  // Downloads are not built yet: no download waits for an outcome.
}

void Files::closeDownloadFile() {
  // Downloads are not built yet: no download file is ever open.
}

bool Files::transferHoldsLink() {
  return false;  // the transfer queue is not built yet: it is always empty
}

void Files::stopDrive() { drive_->stopDrive(); }

void Files::resetForNewTarget() {
  // The drive serves the old target's folder: unmounted. The local pane is this computer's and
  // the remote calls' ids keep growing across targets. The transfer list and the moves will be
  // forgotten here.
  drive_->stopDrive();
}

// [SECTION] Hooks of the work still to come

base::Status Files::persistXfers() {
  return base::fail(notBuilt("resume: saving interrupted transfers is not built in this version"));
}

base::Result<moveStamp> Files::moveStampFor(int) {
  return base::fail(notBuilt("move: moves between the panes are not built in this version"));
}

base::Status Files::moveProgress(int) {
  return base::fail(notBuilt("move: moves between the panes are not built in this version"));
}

}  // namespace viewerapp
