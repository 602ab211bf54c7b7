/*
 * Fills one frame's copy of the session by separate calls; the fingerprint is asked for only when
 * the snapshot just taken says linked.
 */
#include "viewerapp/window/frame_snapshot.h"

#include <tuple>

#include "viewerapp/files/files.h"

namespace viewerapp {

// Sets both fields together; a frame that skips it keeps `panes` unset and showHidden false.
void takePanes(frameSnap& fs, App& app) {
  fs.panes = app.files().view();
  fs.showHidden = app.prefsCopy().showHidden;
}

frameSnap takeFrameSnapshot(App& app, Files* files, snapPanes panes) {
  frameSnap fs;
  fs.s = app.snapshot();
  fs.linked = fs.s.linked;
  if (fs.linked) fs.fingerprint = app.e2eFingerprint();
  fs.chat = app.chatSnapshot();
  if (panes == snapPanes::Take) takePanes(fs, app);
  if (Files* engine = files) {
    fs.xfers = engine->transfers().views();
    std::tie(fs.totalUp, fs.totalDown) = engine->transfers().totals();
    Files::dropDestination drop = engine->lastDropDestination();
    fs.dropDest = std::move(drop.path);
    fs.dropDestAt = drop.at;
  }
  return fs;
}

}  // namespace viewerapp
