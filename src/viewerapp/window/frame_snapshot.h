// What one frame of a session tab copies out of the session: the session's snapshot (one pass
// under its mutex), the chat lines and the link's key fingerprint. Everything here lives for one
// frame; drawing never reads the session's fields directly.
//
// Thread: the window task of the tab's window.
#pragma once

#include <string>
#include <vector>

#include "viewerapp/session/app.h"

namespace viewerapp {

struct frameSnap {
  AppSnapshot s;
  bool linked = false;      // a live link exists, whatever the state says
  std::string fingerprint;  // the link's end-to-end fingerprint; "" without a link
  std::vector<chatLine> chat;
};

frameSnap takeFrameSnapshot(App& app);

}  // namespace viewerapp
