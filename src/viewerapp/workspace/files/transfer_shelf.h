// The transfer shelf: the card that lists the session's transfers — a badge, the "TRANSFERS"
// header with live statistics (or the summary once all finished), "Clear", the priority bar or its
// hint, and the shelf's lines (a batch folded into one expandable line). It comes in a wide form
// under the file panes and a compact form in the session's side rail; shelfInRail says which one
// the current tab shows. The shelf only draws: its clicks and presses are read by the frame
// controller (handleFiles, file_actions.h) at the start of the next frame.
//
//   const auto lines = viewerapp::flattenShelf(viewerapp::groupXfers(rows), view.shelf->openBatches);
//   viewerapp::zvnTransferShelf(view, ctx, rows, lines, up, down, /*compact=*/false);
//
// Thread: the window's UI thread; it draws from the frame's copies of the rows, never the session.
#pragma once

#include <cstdint>
#include <vector>

#include "gx/context.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/xfer_rows.h"

namespace viewerapp {

struct ui;

// Whether the session's side rail holds the shelf, rather than the files workspace under its
// panes: the current tab's dock mode puts the session menu in a side rail (side, or auto in a
// landscape window), the rail is not folded and it has not given the shelf way this frame
// (shelfState::railGaveWay). The workspace shows the shelf exactly when this is false; the rail
// shows it on the Files tab when this is true.
bool shelfInRail(const ui& view);

// Sizes of the card, in dp.
inline constexpr float kShelfInsetDp = 12;
inline constexpr float kShelfListGapDp = 18;   // header column to list, wide form
inline constexpr float kShelfMemberIndentDp = 16;

// The shelf over the frame's rows and its lines (flattenShelf of groupXfers of those rows with
// the shelf state's openBatches); `up` and `down` are the bytes this session moved each way.
// `compact`: the rail's column form, else the wide row form. Returns the card's size.
gx::Dims zvnTransferShelf(ui& view, gx::Context& ctx, const std::vector<xferView>& rows,
                          const std::vector<shelfLine>& lines, int64_t up, int64_t down, bool compact);

// The least height (px) of the compact shelf at ctx's width: its card around the header and the
// first line (or the empty list's sentence). In less room its texts would be drawn over each other.
int shelfLeastHeightPx(ui& view, const gx::Context& ctx, const std::vector<xferView>& rows,
                       const std::vector<shelfLine>& lines, int64_t up, int64_t down);

}  // namespace viewerapp
