// Files dropped on the remote picture: the host names the folder under the drop point (a folder
// window, the desktop), and the files are uploaded there; when it cannot name one they go to the
// folder open in the remote pane, as any other drop does. The folder is kept for the transfer
// pill, which shows it for a while.
#include "uitext/uitext.h"
#include "viewerapp/files/files.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

const base::Error kNoDropFolder{"files: the host named no folder there"};

void Files::uploadDroppedOnScreen(const std::vector<std::string>& paths, double x, double y) {
  auto target = fsx_.fsxDropTarget(x, y);
  if (target && target->empty()) target = base::fail(kNoDropFolder);
  if (!target) {
    app_.logf("drop target not known (%v) — sending to the open remote folder", target.error());
    armUploadBatchInto("", paths);
    return;
  }
  {
    std::lock_guard lock(mu_);
    dropDest_ = {*target, app_.clock().now()};
  }
  app_.notePane(true, std::string(uitext::T("Dropped into ")) + *target);
  armUploadBatchInto(*target, paths);
}

Files::dropDestination Files::lastDropDestination() const {
  std::lock_guard lock(mu_);
  return dropDest_;
}

}  // namespace viewerapp
