// Plain records that the tab's view controller `ui` holds for the dialogs, the file panes and the
// transfer shelf. The work that draws those (file workspace, transfer shelf, file dialogs) gives
// them their behaviour; here they are state only, kept between frames on the window task. The
// overwrite prompt's records belong to the batches (files/batch_records.h).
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
#include "wire/msg.h"

namespace viewerapp {

// One row of the session's transfer list; owned by the session object under its lock. The view
// only keeps pointers to rows as identities (selection, priority menu).
struct xfer;

// An identity for input events: its address is the target (a picture, a scroll bar, a slider).
struct inputTag {
  char identity = 0;
  gx::Tag tag() const { return &identity; }
};

// A drag gesture: the tag its pointer events go to and whether a drag is under way.
struct dragGesture {
  inputTag target;
  bool dragging = false;
};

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

// [SECTION] File pane state

// Sort keys: 0 name, 1 size, 2 date, 3 type.
struct paneSort {
  int key = 0;
  bool asc = true;
  bool operator==(const paneSort&) const = default;
};

// A sort of a long listing on a task of its own (files/pane_model.cpp).
struct paneSortJob;

// The sorted copy of one pane's listing.
struct sortedCache {
  std::vector<wire::DirEntry> entries;
  int64_t ver = 0;
  paneSort sort;
  bool valid = false;
  std::shared_ptr<paneSortJob> job;  // a long listing's sort under way, or its result
};

// The visible rows of one pane and what they were made from.
struct visCache {
  const void* src = nullptr;  // the rows they were made from: the listing as it came, or sorted
  int64_t ver = 0;
  paneSort sort;
  bool hidden = false;
  std::string filter;
  int64_t srcLen = 0;
  std::vector<wire::DirEntry> out;
  bool made = false;
};

// The default widths in dp of a pane's three resizable columns, in column order.
inline constexpr std::array<int, 3> kDefaultColumnWidthsDp{72, 124, 88};

// The resizable columns of one pane.
struct fileColumns {
  std::array<int, 3> W = kDefaultColumnWidthsDp;
  std::array<dragGesture, 3> grip{};
  int held = -1;  // the grip being dragged, -1 when none
  float startX = 0;
  int startW = 0;
  int avail = 0;  // row area width in px at the last layout; below 1 unknown
};

// The breadcrumb bar of one pane.
struct crumbBar {
  std::deque<gx::Clickable> btns;
  gx::List list;  // horizontal, kept at its far end (set by newUI)
  gx::Clickable back, fwd, pencil;
  bool edit = false;
  bool hasBack = false, hasFwd = false;
};

// A pane's keyboard state: its focus target and the type-ahead letters.
struct paneKeys {
  inputTag tag;
  std::string typed;
  base::SteadyTime typedAt{};
};

// A pane's drag-and-drop state.
struct paneDND {
  std::deque<gx::Draggable> drags;  // one per visible row, offering the pane's type
  bool hovered = false;
  std::string grabbed;
  std::deque<inputTag> rowDrop;
  inputTag menuTag;
  std::string offer;
  std::string accept;
  std::string hoverFolder;
  bool offered = false;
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
