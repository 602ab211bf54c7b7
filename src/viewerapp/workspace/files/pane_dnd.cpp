#include "viewerapp/workspace/files/pane_dnd.h"

#include <utility>

#include "gx/drag_drop.h"
#include "viewerapp/files/pane_drag_data.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

void syncPane(paneDND& dnd, paneRowInputs& rows, bool remote, const gx::Context& ctx) {
  dnd.offer = remote ? kRemoteRowsType : kLocalRowsType;
  dnd.accept = remote ? kLocalRowsType : kRemoteRowsType;
  rows.setOffer(dnd.offer);
  // A row being dragged is held until its drag ends.
  if (!dnd.grabbed.empty() && !rows.anyDragMoving(ctx)) dnd.grabbed.clear();
}

paneDrop takeDrop(paneDND& dnd, const gx::Context& ctx, const std::vector<wire::DirEntry>& rows) {
  for (const gx::PointerEvent& e : ctx.pointerEvents(&dnd)) {
    if (e.kind == gx::PointerKind::Enter) dnd.hovered = true;
    if (e.kind == gx::PointerKind::Leave) dnd.hovered = false;
  }
  for (const gx::DropTargetEvent& e : gx::dropTargetEvents(ctx, &dnd)) {
    if (e.type != dnd.accept) continue;
    switch (e.kind) {
      case gx::DropTargetEvent::Initiate:
        dnd.offered = true;
        break;
      case gx::DropTargetEvent::Over:
        break;  // the pane's area scrolls for it (file_pane.cpp)
      case gx::DropTargetEvent::Cancel:
        dnd.offered = false;
        dnd.hoverFolder.clear();
        break;
      case gx::DropTargetEvent::Data: {
        // The drag is over whatever it carried: no ring stays on a folder row.
        const std::string folder = std::exchange(dnd.hoverFolder, std::string());
        dnd.offered = false;
        auto doc = decodePaneDragData(e.data);
        if (!doc) break;  // not a document of rows: the drop is ignored
        paneDrop out{.paths = std::move(doc->paths), .entries = std::move(doc->entries)};
        for (size_t i = 0; i < rows.size() && !folder.empty(); ++i) {
          if (rows[i].IsDir && rows[i].Name == folder) {
            out.folderIndex = int(i);
            break;
          }
        }
        out.ok = true;
        return out;
      }
    }
  }
  return {};
}

void trackFolderRow(paneDND& dnd, const gx::Context& ctx, gx::Tag rowDrop, const std::string& name) {
  for (const gx::PointerEvent& e : ctx.pointerEvents(rowDrop)) {
    if (e.kind == gx::PointerKind::Enter) dnd.hoverFolder = name;
    if (e.kind == gx::PointerKind::Leave && dnd.hoverFolder == name) dnd.hoverFolder.clear();
  }
}

}  // namespace viewerapp
