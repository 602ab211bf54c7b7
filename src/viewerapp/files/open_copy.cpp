// Opening a remote file here: it is downloaded into the opened-copies folder as a batch of its
// own, and opened with the system's default application once its row is done. The row is looked
// at on the session's scheduler, every fileTimings::openCopyPoll, while the session lives.
#include "viewerapp/files/files.h"
#include "viewerapp/files/opened_copies.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

// The row's state now; nullopt once it has left the list.
std::optional<xferState> stateOf(transferQueue& queue, const xferRow& row) {
  for (const xferView& view : queue.views()) {
    if (view.ptr == row) return view.state;
  }
  return std::nullopt;
}

}  // namespace

void Files::openRemoteCopy(const std::string& remoteDir, const std::string& name) {
  auto path = copyPath_(name);
  if (!path) {
    app_.logf("open %s: %v", name, path.error());
    return;
  }
  const batchTag batch = newBatch(name);
  const xferRow row = xfers_.enqueueDownload(remoteDir, name, *path, 0, static_cast<int>(batch.id), batch.name);
  app_.logf("opening a copy of %s — changes do not travel back to the host", name);
  watchOpenCopy(row, *path);
}

void Files::watchOpenCopy(const xferRow& row, const std::string& path) {
  app_.scheduler().runAfter(timings_.openCopyPoll, [weak = app_.weak_from_this(), this, row, path] {
    auto app = weak.lock();
    if (!app) return;
    const auto state = stateOf(xfers_, row);
    if (state == xferState::Done) {
      // The opener starts a program: on a task, not on the scheduler's thread.
      app->runOnTask("open copy", [this, path](App& a) {
        if (auto opened = opener_.openPath(path); !opened) a.logf("open %s: %v", path, opened.error());
      });
      return;
    }
    if (!state || *state == xferState::Error || *state == xferState::Canceled) return;
    watchOpenCopy(row, path);
  });
}

}  // namespace viewerapp
