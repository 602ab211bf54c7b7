// The files object: its construction. The seam's per-link, host-facing and transfer entry points
// are in transfers.cpp, the panes' in panes.cpp.
#include "viewerapp/files/files.h"

#include "viewerapp/files/opened_copies.h"

#include "viewerapp/session/app.h"

namespace viewerapp {

namespace {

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
      xfers_(queueHooks(app, *this), fsx_, app.clock(), app.scheduler(), options.timings),
      drive_(std::make_unique<driveServer>(app, fsx_, options.timings, options.drive)),
      saver_(options.saver != nullptr ? *options.saver : xferSaver::process()),
      opener_(options.drive.opener != nullptr ? *options.drive.opener : platform::XdgOpener::process()),
      copyPath_(options.openedCopyPath ? std::move(options.openedCopyPath)
                                       : std::function<base::Result<std::string>(std::string_view)>(openedCopyPath)),
      readFolder_(std::move(options.readFolder)) {}

Files::~Files() {
  // The drive is unmounted and its mount task joined before the remote calls go.
  drive_.reset();
}

// [SECTION] Per link, from the host, transfers: transfers.cpp

// [SECTION] Drive

void Files::stopDrive() { drive_->stopDrive(); }

}  // namespace viewerapp
