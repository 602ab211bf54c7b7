// The Drive workspace: a card that mounts the folder open in the remote pane as a local disk,
// opens it in the file manager and unmounts it, or, without a FUSE driver, says what to install.
// The drive itself belongs to the files object (viewerapp/files/drive.h); the card draws its
// state and the frame controller runs its operations on tasks.
//
//   viewerapp::zvnDriveWorkspace(view, app, ctx);   // checks the driver once per tab first
//
// Thread: the window's UI thread (the driver check runs there: it only looks at files).
#pragma once

#include "gx/context.h"

namespace viewerapp {

class App;
struct ui;

inline constexpr float kDriveCardDp = 560;

// Runs the driver check and keeps its verdict for the card (driveDrvOK, driveDrvHint, driveProbed).
void probeDriveDriver(ui& view, App& app);

gx::Dims zvnDriveWorkspace(ui& view, App& app, gx::Context& ctx);
gx::Dims sideDrive(ui& view, App& app, gx::Context& ctx);

}  // namespace viewerapp
