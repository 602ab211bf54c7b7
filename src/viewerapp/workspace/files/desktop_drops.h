// Files dropped on a session tab from the desktop: where they landed (read from the hit areas the
// tab's last frame drew, which are what the person saw) and where they go. On the remote picture
// they go to the folder the host names under that point; on the remote pane into its folder, or
// into the folder row under the point; on the local pane nowhere (a note says where to drop);
// anywhere else into the folder open in the remote pane.
//
//   // desk window: t.ui->pendingDrop = osDrop{event.paths, event.position};
//   // the frame controller, however the frame ends:
//   view.resolveDrop(app, ctx);
//
// Thread: the window task of the tab. The uploads run on tasks of the session.
#pragma once

#include <string>
#include <vector>

#include "gx/geom.h"
#include "gx/router.h"

namespace viewerapp {

struct ui;

// The roads of a drop, in the order they are tried.
inline constexpr int kDropRoadRemoteFolder = 0;  // anywhere else: the remote pane's folder
inline constexpr int kDropRoadScreen = 1;        // the remote picture: the folder under that point
inline constexpr int kDropRoadRemotePane = 2;    // the remote pane: its folder or the hovered folder row
inline constexpr int kDropRoadLocalPane = 3;     // the local pane: nothing is sent

inline constexpr const char* kDropOnRemotePane = "Drop files on the remote pane to send them.";

// Where a drop landed on the tab.
struct dropSpot {
  bool overPicture = false;
  double x = 0, y = 0;  // on the picture, as fractions 0..1 of its width and height
  bool remotePane = false;
  bool localPane = false;
  std::string hoverFolder;  // the remote pane's folder row under the point; "" when none
};
// Reads the spot under `pos` (window pixels) from a frame's hit areas, topmost first, as a press
// there would find it.
dropSpot dropSpotAt(const ui& view, const std::vector<gx::HitArea>& areas, gx::PointF pos);

struct dropRoute {
  int road = kDropRoadRemoteFolder;
  std::string destination;  // road 2: the remote folder ("" is the pane's own folder)
  bool operator==(const dropRoute&) const = default;
};
// The first road that applies: the screen tab over the picture; the files tab over the remote
// pane (into `remoteFolder` joined with `hoverFolder` when both are set); the files tab over the
// local pane; else the remote pane's folder.
dropRoute dropRoad(int tab, bool overPicture, bool remoteHovered, bool localHovered, const std::string& hoverFolder,
                   const std::string& remoteFolder);

}  // namespace viewerapp
