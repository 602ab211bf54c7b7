// Plain records that the tab's view controller `ui` holds for the dialogs. The work that draws
// those (the session dialogs, the file dialogs) gives them their behaviour; here they are state
// only, kept between frames on the window task. The overwrite prompt's records belong to the
// batches (files/batch_records.h), a pane's sort, row caches and columns to the files
// (files/pane_records.h), the rest of a file pane's state and the transfer shelf's to the files
// workspace (workspace/files/pane_state.h, workspace/files/shelf_state.h).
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

}  // namespace viewerapp
