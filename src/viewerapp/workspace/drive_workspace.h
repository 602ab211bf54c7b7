// The Drive workspace: a card that mounts the folder open in the remote pane as a local disk,
// opens it in the file manager and unmounts it, or, without a FUSE driver, says what to install.
// The drive itself belongs to the files object (viewerapp/files/drive.h); the card draws its
// state and the frame controller runs its operations on tasks.
//
//   viewerapp::zvnDriveWorkspace(view, app, ctx);   // checks the driver once per tab first
//
// Thread: the window's UI thread (the driver check runs there: it only looks at files).
#pragma once

#include <string>

#include "gx/clickable.h"
#include "gx/context.h"

namespace viewerapp {

class App;
struct ui;

// What the Drive workspace's card keeps between frames; a tab's view controller holds one
// (ui::driveCard).
// Each member's flat name (the name the view controller's field had), for grep: mountBtn and
// unmountBtn as they are, openBtn = driveOpenBtn, pathBtn = drivePathBtn, probed = driveProbed,
// driverOK = driveDrvOK, driverHint = driveDrvHint.
struct driveCardState {
  gx::Clickable mountBtn, unmountBtn, openBtn, pathBtn;
  bool probed = false;  // the driver check ran for this tab
  bool driverOK = false;
  std::string driverHint;
};

inline constexpr float kDriveCardDp = 560;

// Runs the driver check and keeps its verdict for the card (driverOK, driverHint, probed).
void probeDriveDriver(ui& view, App& app);

gx::Dims zvnDriveWorkspace(ui& view, App& app, gx::Context& ctx);
gx::Dims sideDrive(ui& view, App& app, gx::Context& ctx);

}  // namespace viewerapp
