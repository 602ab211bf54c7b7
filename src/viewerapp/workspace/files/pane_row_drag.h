// One row of a file pane's list as a drag source and a drop place: the drawn row laid out
// through the row's draggable (with the picture that follows the pointer: the row's name or
// "%d files"), wrapped in the drop ring while rows of the other pane are dragged over this
// folder row, and under the row's own event target (its secondary presses, and the pointer
// coming and going that tells the pane which folder row a drag is over).
//
//   gx::Dims element(gx::Context& c, int i) {
//     paneRowInput& input = f.rows.use(i, c);
//     return paneRowLayout(view.th, f, rows, i, input, c, [&](gx::Context& rc) { return zvnFileRow(...); });
//   }
//
// Thread: the window task of the tab.
#pragma once

#include <vector>

#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "wire/msg.h"

namespace viewerapp {

gx::Dims paneRowLayout(const gx::TextTheme& theme, paneState& f, const std::vector<wire::DirEntry>& rows, int i,
                       paneRowInput& input, gx::Context& ctx, gx::Widget row);

}  // namespace viewerapp
