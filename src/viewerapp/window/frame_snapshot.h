// What one frame of a session tab copies out of the session: the session's snapshot (one pass
// under its mutex), the chat, the link's key fingerprint, and the files work's copies (the
// transfer rows and totals every frame; both panes with the remote completions only while the
// files workspace is shown). A pane's listing and the chat are shared with the session, not copied
// (dirListing, chatLog): a folder of 100,000 entries or 300 chat lines of 64 KiB cost a frame a
// pointer. Everything here lives for one frame;
// drawing never reads the session's fields directly.
//
// Thread: the window task of the tab's window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/file_services.h"

namespace viewerapp {

struct frameSnap {
  AppSnapshot s;
  bool linked = false;      // a live link exists, whatever the state says
  std::string fingerprint;  // the link's end-to-end fingerprint; "" without a link
  chatLog chat;  // shared with the session: one pointer, whatever the lines hold
  // The files work: one copy of each pane (the remote one with its completions; the listings
  // shared), taken when asked.
  std::optional<filesView> panes;
  bool showHidden = false;  // the shared "Hidden" switch of both panes
  // The transfer list in list order and the bytes this session moved up and down (none without
  // the session's transfer engine).
  std::vector<xferView> xfers;
  int64_t totalUp = 0, totalDown = 0;
  // The remote folder that the last files dropped on the picture went to, and when (the session
  // clock, which the window's frames share outside tests); empty until the host named a folder.
  std::string dropDest;
  base::SteadyTime dropDestAt{};
};

// Which copies a frame needs beyond the session's snapshot.
enum class snapPanes { Skip, Take };

class Files;

// `files` is the tab's files object (null: no transfer rows, totals or drop folder).
frameSnap takeFrameSnapshot(App& app, Files* files, snapPanes panes = snapPanes::Skip);
// Adds the panes to a copy taken without them (the tab turned to the files during the frame).
void takePanes(frameSnap& fs, App& app);

}  // namespace viewerapp
