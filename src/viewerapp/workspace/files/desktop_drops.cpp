/*
 * Turns a pending desktop drop into one action. ui::resolveDrop takes the drop, dropSpotAt finds
 * what lay under its point, dropRoad picks a road from that and the current tab, and the road
 * becomes either an upload on a task or a note on the local pane. The first two steps read the
 * last drawn frame and the tab's state, while dropRoad depends on its arguments alone.
 */
#include "viewerapp/workspace/files/desktop_drops.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "gx/core.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

namespace {

// For a picture from 100 with length 200, a point at 150 gives 0.25 and one at 350 is clamped to
// 1. A picture with no length gives 0 instead of dividing by it.
double fractionOf(float at, float from, float length) {
  if (length <= 0) return 0;
  return std::clamp((double(at) - double(from)) / double(length), 0.0, 1.0);
}

// Starts an upload of the dropped files on a task of the session: it calls the host.
void uploadOnTask(App& app, Files* engine, std::string_view what, std::function<void(Files&)> work) {
  if (engine == nullptr) {
    app.logf("files: this session has no transfer engine — the dropped files are not sent");
    return;
  }
  // The task holds the plain engine pointer, so the engine has to outlive it. The paths travel
  // inside work by value.
  app.runOnTask(what, [engine, work = std::move(work)](App&) { work(*engine); });
}

}  // namespace

dropSpot dropSpotAt(const ui& view, const std::vector<gx::HitArea>& areas, gx::PointF pos) {
  dropSpot spot;
  // Topmost first, through pass-through areas down to the first opaque one, as a press goes.
  for (size_t i = areas.size(); i-- > 0;) {
    const gx::HitArea& area = areas[i];
    if (!area.rect.contains(pos)) continue;
    if (area.tag == view.screenTag.tag()) {
      const gx::RectF& picture = view.pictureRect;
      // The picture's rectangle is measured from the area's own origin, so the window position is
      // shifted before the two are compared.
      const gx::PointF at = pos - area.origin;
      spot.overPicture = true;
      spot.x = fractionOf(at.x, picture.min.x, picture.w());
      spot.y = fractionOf(at.y, picture.min.y, picture.h());
    } else if (area.tag == view.remote->dnd.menuTag.tag()) {
      spot.remotePane = true;
    } else if (area.tag == view.local->dnd.menuTag.tag()) {
      spot.localPane = true;
    } else if (area.tag != nullptr && spot.hoverFolder.empty()) {
      // The tag leads to a row number and that to an entry of the visible rows. The number is
      // checked against the list before use, and a file row leaves hoverFolder empty.
      const int row = view.remote->rows.rowOf(area.tag);
      const std::vector<wire::DirEntry>& rows = view.remote->vis.out;
      if (row >= 0 && size_t(row) < rows.size() && rows[size_t(row)].IsDir) spot.hoverFolder = rows[size_t(row)].Name;
    }
    if (!area.passThrough) break;
  }
  // Rows are met before the pane beneath them, so only after the walk is it known whether the row
  // belonged to a hit on the remote pane.
  if (!spot.remotePane) spot.hoverFolder.clear();
  return spot;
}

dropRoute dropRoad(int tab, bool overPicture, bool remoteHovered, bool localHovered, const std::string& hoverFolder,
                   const std::string& remoteFolder) {
  if (tab == kTabScreen && overPicture) return {kDropRoadScreen, {}};
  if (tab == kTabFiles && remoteHovered) {
    // Dropping on row "docs" while the pane shows "/home" targets docs inside /home. With no pane
    // folder known the row name alone would not be a full path, so the pane's own folder is used.
    if (!hoverFolder.empty() && !remoteFolder.empty()) return {kDropRoadRemotePane, remoteJoin(remoteFolder, hoverFolder)};
    return {kDropRoadRemotePane, remoteFolder};
  }
  if (tab == kTabFiles && localHovered) return {kDropRoadLocalPane, {}};
  return {kDropRoadRemoteFolder, {}};
}

void ui::resolveDrop(App& app, const gx::Context& ctx) {
  if (!pendingDrop) return;
  const osDrop drop = std::move(*pendingDrop);
  // Cleared before anything is started, so one drop is acted on once however its road ends.
  pendingDrop.reset();
  const dropSpot spot = dropSpotAt(*this, ctx.core().lastAreas(), drop.pos);
  // Read when the drop is resolved, so a hovered row is joined to the folder the pane has now.
  const std::string remoteFolder = app.remotePaneSnapshot().path;
  const dropRoute route =
      dropRoad(tab, spot.overPicture, spot.remotePane, spot.localPane, spot.hoverFolder, remoteFolder);
  switch (route.road) {
    case kDropRoadScreen:
      uploadOnTask(app, files, "drop on screen", [paths = drop.paths, x = spot.x, y = spot.y](Files& f) {
        f.uploadDroppedOnScreen(paths, x, y);
      });
      break;
    case kDropRoadRemotePane:
      uploadOnTask(app, files, "drop", [paths = drop.paths, into = route.destination](Files& f) {
        f.armUploadBatchInto(into, paths);
      });
      break;
    case kDropRoadLocalPane: app.notePane(false, kDropOnRemotePane); break;
    default:
      uploadOnTask(app, files, "drop", [paths = drop.paths](Files& f) { f.armUploadBatchInto("", paths); });
      break;
  }
}

}  // namespace viewerapp
