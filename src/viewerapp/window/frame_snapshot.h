// What one frame of a session tab copies out of the session: the session's snapshot (one pass
// under its mutex), the chat lines, the link's key fingerprint and the transfer list's rows and
// byte totals. Everything here lives for one frame; drawing never reads the session's fields
// directly.
//
// Thread: the window task of the tab's window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

struct frameSnap {
  AppSnapshot s;
  bool linked = false;      // a live link exists, whatever the state says
  std::string fingerprint;  // the link's end-to-end fingerprint; "" without a link
  std::vector<chatLine> chat;
  // The transfer list in list order and the bytes this session moved up and down (none without
  // the session's transfer engine).
  std::vector<xferView> xfers;
  int64_t totalUp = 0, totalDown = 0;
  // The remote folder that the last files dropped on the picture went to, and when; empty until
  // the drop routing has sent a drop there.
  std::string dropDest;
  base::SteadyTime dropDestAt{};
};

frameSnap takeFrameSnapshot(App& app);

}  // namespace viewerapp
