// paneState: what one file pane of a tab keeps between frames — its rows' caches and input, the
// selection, the sort and the columns, the path row and its completions, the crumbs, the keys,
// drag and drop, and the buttons of its header. A tab's view controller `ui` holds one per side
// (ui::local, ui::remote); the files workspace (file_workspace.h) draws and works them.
//
//   paneState& pane = paneOf(view, /*remote=*/true);
//   pane.sel.clear();
//
// A new column of the pane lives here (its header button, its width in `cols`) and in the saved
// pane layout (Prefs::panes), which the tab reads when it is made (ui::takePanePrefs, below).
//
// Thread: the window task of the window that shows the tab; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "gx/clickable.h"
#include "gx/list.h"
#include "gx/scrollbar.h"
#include "viewerapp/files/pane_records.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/kit/input_tag.h"
#include "viewerapp/workspace/files/pane_row_inputs.h"

namespace viewerapp {

struct ui;

// The breadcrumb bar of one pane.
struct crumbBar {
  std::deque<gx::Clickable> btns;
  gx::List list;  // horizontal, kept at its far end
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

// A pane's drag-and-drop state (its rows' draggables and drop places are its paneRowInputs).
struct paneDND {
  bool hovered = false;
  std::string grabbed;
  inputTag menuTag;
  std::string offer;
  std::string accept;
  std::string hoverFolder;
  bool offered = false;
};

// Each member's flat name (the name the view controller's field had; local pane/remote pane),
// for grep: vis = localVis/remoteVis, sorted = localSorted/remoteSorted,
// lastVer = lastLocalVer/lastRemoteVer, lastSelPath = lastSelLocalPath/lastSelRemotePath,
// list = localList/remoteList, rows = localRows/remoteRows (with the rows' drag sources and drop
// places of localDND/remoteDND), sel = localSel/remoteSel, anchor = localAnchor/remoteAnchor,
// sort = localSort/remoteSort, hdrBtns = localHdrBtns/remoteHdrBtns, cols = localCols/remoteCols,
// pathEd = localPathEd/remotePathEd, goBtn = localGoBtn/remoteGoBtn,
// lastPath = lastLocalPath/lastRemotePath, filterEd = localFilterEd/remoteFilterEd,
// crumbs = localCrumbs/remoteCrumbs, sugInput = localSugInput/remoteSugInput, sug = localSug
// (the remote pane's list is the session's), sugBtns = localSugBtns/remoteSugBtns,
// keys = localKeys/remoteKeys, dnd = localDND/remoteDND, upBtn = localUpBtn/remoteUpBtn,
// delBtn = localDelBtn/remoteDelBtn, allBtn = localAllBtn/remoteAllBtn,
// newBtn = localNewBtn/remoteNewBtn, renBtn = localRenBtn/remoteRenBtn,
// refreshBtn = refreshLocal/refreshRem, hiddenBtn = hiddenBtns (local first, then remote).
struct paneState {
  // Sets up the path and filter fields and the rows' and crumbs' scrolling.
  explicit paneState(bool isRemote);
  paneState(const paneState&) = delete;
  paneState& operator=(const paneState&) = delete;

  const bool remote;  // the remote pane (the host's files), else the local one

  // [SECTION] Rows
  visCache vis;
  sortedCache sorted;
  int64_t lastVer = 0;      // the listing version the selection was last checked against
  std::string lastSelPath;  // the folder the selection belongs to
  gx::ScrollList list;
  paneRowInputs rows;  // the rows that take input or are drawn
  std::set<std::string> sel;
  int anchor = -1;

  // [SECTION] Header and columns
  paneSort sort;
  std::array<gx::Clickable, kColumnTitleCount> hdrBtns;
  fileColumns cols;

  // [SECTION] Path row, filter and completions
  zvnInput pathEd;
  gx::Clickable goBtn;
  std::string lastPath;
  zvnInput filterEd;
  crumbBar crumbs;
  std::string sugInput;
  std::vector<std::string> sug;  // the local pane's completions (the remote ones are the session's)
  std::deque<gx::Clickable> sugBtns;

  // [SECTION] Keys, drag and drop, buttons
  paneKeys keys;
  paneDND dnd;
  gx::Clickable upBtn, delBtn, allBtn, newBtn, renBtn, refreshBtn, hiddenBtn;
};

// Column widths taken from the preferences must lie in this range (dp, both included).
inline constexpr int kMinColumnDp = 46;
inline constexpr int kMaxColumnDp = 280;

// The pane of a side.
paneState& paneOf(ui& view, bool remote);

// Three widths from the preferences replace the defaults where they lie in 46..280 dp; a list of
// any other length changes nothing.
void applyColumnPrefs(const std::vector<int>& stored, std::array<int, kDataColumnCount>& widths);

}  // namespace viewerapp
