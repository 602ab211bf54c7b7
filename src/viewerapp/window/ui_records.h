// Plain records that the tab's view controller `ui` holds for the dialogs and the transfer shelf.
// The work that draws those (transfer shelf, file dialogs) gives them their behaviour; here they
// are state only, kept between frames on the window task. The overwrite prompt's records belong
// to the batches (files/batch_records.h), a pane's sort, row caches and columns to the files
// (files/pane_records.h), the rest of a file pane's state to the files workspace
// (workspace/files/pane_state.h).
//
// Thread: the window task of the window that shows the tab; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "gx/clickable.h"
#include "gx/drag_drop.h"
#include "gx/geom.h"
#include "gx/list.h"
#include "viewerapp/files/batch_records.h"
#include "viewerapp/files/move_plan.h"
#include "viewerapp/files/pane_records.h"
#include "viewerapp/kit/input_tag.h"
#include "wire/msg.h"

namespace viewerapp {

// One row of the session's transfer list; owned by the session object under its lock. The view
// only keeps pointers to rows as identities (selection, priority menu).
struct xfer;

// [SECTION] Dialog records

// The side-information panel: a title, its lines, and whether it offers to update the host.
struct sideInfo {
  std::string title;
  std::vector<std::string> lines;
  bool update = false;
};

// A planned delete waiting for confirmation.
struct pendDelete {
  bool remote = false;
  std::string path;
  std::vector<wire::DirEntry> items;
};

// The name dialog of a new folder (kind 0) or a rename (kind 1).
struct pendTextInput {
  int kind = 0;
  bool remote = false;
  std::string path;
  std::string orig;
  bool isDir = false;
};

// Files dropped on the window from the desktop, parked until a file pane takes them.
struct osDrop {
  std::vector<std::string> paths;
  gx::PointF pos;
};

// [SECTION] Transfer shelf state

// The key of one shelf line: a batch group (row null) or a single row.
struct shelfKey {
  int64_t batch = 0;
  const xfer* row = nullptr;
  auto operator<=>(const shelfKey&) const = default;
};

// The controls of one shelf line.
struct shelfCtl {
  gx::Clickable cancel;
  gx::Clickable open;
  inputTag tag;
};

// The floating transfer pill over the picture.
struct xferPill {
  float ratio = 0;
  bool determinate = false;
  dragGesture drag;
  gx::PointF grab;
  bool held = false;
  gx::PointF pos;
  bool moved = false;
  gx::PointF origin;
};

}  // namespace viewerapp
