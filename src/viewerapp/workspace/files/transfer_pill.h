// The transfer pill: while transfers run and the person looks at the remote screen, a small dark
// pill floats over the picture with the shelf's summary behind "⇅", a green fill for the share of
// bytes moved, and for a while after files were dropped on the picture the remote folder they go
// to. When the last transfer finishes it reads "✓" with a full fill for kPillDoneShow, then goes,
// a redraw being asked for that moment. It can be dragged anywhere over the picture (it keeps its
// place for the tab's life); a click that did not drag opens the Files workspace.
//
// Each frame, right after the snapshot, the frame controller calls:
//   viewerapp::xferPillUpdate(view, ctx, fs.xfers, fs.totalUp, fs.totalDown, fs.linked);
//   viewerapp::xferPillDest(view, ctx, fs.dropDest, fs.dropDestAt);
//   if (viewerapp::xferPillOpens(view, ctx)) view.tab = viewerapp::kTabFiles;
// and the screen view stacks xferPillOverlay over the picture while view.shelf->quiet is not empty.
//
// Thread: the window's UI thread; the inputs are the frame's copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "gx/context.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp {

struct ui;

// How long the "✓" pill stays after the last frame that saw an unfinished row.
inline constexpr auto kPillDoneShow = std::chrono::milliseconds(2500);
// How long after a drop on the picture the pill names the folder it went to.
inline constexpr auto kPillDestShow = std::chrono::seconds(12);
// A press that moves no further than this is still a click.
inline constexpr float kPillDragSlopDp = 6;
// An unmoved pill sits this far above the picture's bottom edge.
inline constexpr float kPillMarginDp = 12;
// The pill's fill: palette colour 13 at these alphas.
inline constexpr uint8_t kPillFillAlpha = 112;         // the share moved is known
inline constexpr uint8_t kPillIndeterminateAlpha = 46;  // some size is unknown: the whole width
inline constexpr gx::Color kPillInk{231, 234, 241, 255};
inline constexpr gx::Color kPillBody{20, 22, 29, 216};
inline constexpr uint8_t kPillBodyHoverAlpha = 238;

// The pill's text for this frame (view.shelf->quiet: empty = no pill) and its fill. No link: no
// pill. A row unfinished: "⇅  " + the shelf's summary, the "✓" phase renewed. Otherwise, until it
// ends, "✓  " + the summary with a full fill.
void xferPillUpdate(ui& view, gx::Context& ctx, const std::vector<xferView>& rows, int64_t up, int64_t down,
                    bool linked);

// Appends "  →  " + destination while the pill shows and the drop was under kPillDestShow ago.
void xferPillDest(ui& view, gx::Context& ctx, const std::string& destination, base::SteadyTime destinationTime);

// The fill over the unfinished rows: (true, 1) with none; (false, 0) when a size is unknown or the
// sizes add up to nothing; else the share of their bytes moved.
struct pillFill {
  bool determinate = false;
  float ratio = 0;
};
pillFill xferPillFill(const std::vector<xferView>& rows);

// The pill's drag events of this frame (press, drag beyond kPillDragSlopDp, release). Returns
// whether a press that had become a drag ended in this frame.
bool update(xferPill& pill, gx::Context& ctx);
// Where the pill goes in an area: centred horizontally `marginPx` above the bottom until it was
// moved; then where it was dragged. Either way kept inside the area.
gx::PointF place(xferPill& pill, gx::Point bodySize, gx::Point areaSize, float marginPx);

// Runs the pill's drag, then takes the pill's click: true when it was clicked without dragging.
bool xferPillOpens(ui& view, gx::Context& ctx);

// The whole area with the pill placed in it; and the pill alone.
gx::Dims xferPillOverlay(ui& view, gx::Context& ctx);
gx::Dims xferPillBody(ui& view, gx::Context& ctx);

}  // namespace viewerapp
