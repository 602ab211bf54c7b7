// shelfState: what the transfer shelf and the transfer pill keep between frames — the list's
// scroll and each line's controls, the open batch groups, the selection and the priority menu,
// and the pill's place and its "✓" phase. A tab's view controller `ui` holds one (ui::shelf);
// the shelf (transfer_shelf.h), its rows (xfer_rows.h) and the pill (transfer_pill.h) draw it,
// and the frame controller works its buttons (handleFiles, file_actions.h).
//
// Thread: the window task of the window that shows the tab; no lock.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "gx/clickable.h"
#include "gx/drag_drop.h"
#include "gx/geom.h"
#include "gx/scrollbar.h"
#include "viewerapp/kit/input_tag.h"

namespace viewerapp {

// One row of the session's transfer list; owned by the session object under its lock. The view
// only keeps pointers to rows as identities (selection, priority menu).
struct xfer;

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

// Each member's flat name (the name the view controller's field had), for grep: list = xferList,
// ctlOf = xferCtlOf, openBatches as it is, clearBtn = xferClearBtn,
// cancelAllBtn = xferCancelAllBtn, peekBtn = xferPeekBtn, quiet = xferQuiet,
// quietUntil = xferQuietUntil, pill = xferPill, sel = xferSel, prioTargets = xferPrioTargets,
// prioOpen = xferPrioOpen, prioHigh = xferPrioHigh, prioNorm = xferPrioNorm,
// prioLow = xferPrioLow, prioClose = xferPrioClose. (xferClipFrom stayed in ui.)
struct shelfState {
  // Sets the list up to scroll vertically.
  shelfState();

  gx::ScrollList list;
  std::map<shelfKey, shelfCtl> ctlOf;
  std::set<int64_t> openBatches;
  gx::Clickable clearBtn, cancelAllBtn, peekBtn;
  std::string quiet;
  base::SteadyTime quietUntil{};  // the end of the pill's "✓" phase (frame time)
  xferPill pill;
  std::set<const xfer*> sel;
  std::vector<const xfer*> prioTargets;
  bool prioOpen = false;
  gx::Clickable prioHigh, prioNorm, prioLow, prioClose;
  // This frame the side rail leaves its shelf to the files workspace, under the panes: beside
  // it they would be too narrow for a row. Set by the session layout before the rail and the
  // stage are drawn; cleared at the end of every frame.
  bool railGaveWay = false;
};

}  // namespace viewerapp
