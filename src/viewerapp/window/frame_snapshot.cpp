#include "viewerapp/window/frame_snapshot.h"

namespace viewerapp {

frameSnap takeFrameSnapshot(App& app) {
  frameSnap fs;
  fs.s = app.snapshot();
  fs.linked = fs.s.linked;
  if (fs.linked) fs.fingerprint = app.e2eFingerprint();
  fs.chat = app.chatSnapshot();
  return fs;
}

}  // namespace viewerapp
