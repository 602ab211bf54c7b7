#include "viewerapp/workspace/files/pane_dnd.h"

#include <utility>

#include "gx/drag_drop.h"
#include "viewerapp/files/pane_drag_data.h"

namespace viewerapp {

void syncPane(paneDND& dnd, bool remote, size_t rowCount, const gx::Context& ctx) {
  const std::string_view offer = remote ? kRemoteRowsType : kLocalRowsType;
  bool retype = dnd.offer != offer;
  dnd.offer = offer;
  dnd.accept = remote ? kLocalRowsType : kRemoteRowsType;
  if (dnd.drags.size() != rowCount) {
    dnd.drags.resize(rowCount);
    dnd.rowDrop.clear();
    dnd.rowDrop.resize(rowCount);
    retype = true;
  }
  // Only new draggables (or a pane that changed sides) lack the type: a folder of many thousand
  // rows is not walked every frame.
  for (size_t i = 0; retype && i < dnd.drags.size(); ++i) dnd.drags[i].type = dnd.offer;
  if (dnd.grabbed.empty()) return;
  for (const gx::Draggable& drag : dnd.drags) {
    if (drag.dragging(ctx) && drag.moved(ctx)) return;
  }
  dnd.grabbed.clear();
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

void trackFolderRow(paneDND& dnd, const gx::Context& ctx, int row, const std::string& name) {
  if (row < 0 || size_t(row) >= dnd.rowDrop.size()) return;
  for (const gx::PointerEvent& e : ctx.pointerEvents(dnd.rowDrop[size_t(row)].tag())) {
    if (e.kind == gx::PointerKind::Enter) dnd.hoverFolder = name;
    if (e.kind == gx::PointerKind::Leave && dnd.hoverFolder == name) dnd.hoverFolder.clear();
  }
}

}  // namespace viewerapp
