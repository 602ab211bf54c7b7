/*
 * Lays out the card for the network drive and hands every frame the current mount state to draw.
 * zvnDriveWorkspace checks for the driver the first time a tab shows the card, then centres a card
 * whose content comes from sideDrive. That content has three forms: a mounted drive, a drive that
 * can be mounted, or the hint about the driver, with the last drive message under whichever is
 * shown. Nothing here mounts or opens anything: the buttons are only laid out, and their clicks
 * are read elsewhere through the same driveCard state.
 */
#include "viewerapp/workspace/drive_workspace.h"

#include <algorithm>

#include "gx/layout.h"
#include "gx/text.h"
#include "uikit/hover.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/viewer_draw.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/viewer_panel.h"

namespace viewerapp {

namespace {

// The toolkit's plain filled button: the translated label at 13 sp, inset 9 dp, radius 4 dp,
// washed while hovered.
gx::Dims filledButton(ui& view, gx::Clickable& click, std::string_view text, gx::Color fill, gx::Color ink,
                      gx::Context& ctx) {
  const gx::Color shown = uikit::HoverWash(fill, ink, click.hovered(ctx) ? 1.0f : 0.0f);
  return click.layout(ctx, [&](gx::Context& c) {
    return paddedPanel(c, shown, 4, gx::Inset::uniform(9), zvnViewerLabel(view.th, text, ink, gx::Weight::Normal, 13));
  });
}

// Draws the text as it comes in a normal weight, for strings built at run time: the mount path,
// the driver hint and the drive message.
gx::Dims plain(ui& view, std::string_view text, gx::Color ink, float sizeSp, gx::Context& ctx) {
  return gx::Label{.font = view.th.font(gx::Weight::Normal), .sizeSp = sizeSp, .color = ink}.layout(ctx, text);
}

}  // namespace

// Sets probed whatever the verdict is, so a failed check is not repeated on each frame. To look
// again after a driver was installed, this has to be called again.
void probeDriveDriver(ui& view, App& app) {
  const FileServices::driveCheck check = app.files().checkDriveDriver();
  view.driveCard->driverOK = check.ok;
  view.driveCard->driverHint = check.hint;
  view.driveCard->probed = true;
}

gx::Dims sideDrive(ui& view, App& app, gx::Context& ctx) {
  const bool hasFolder = !app.remotePaneSnapshot().path.empty();
  const std::string msg = app.files().driveMsg();
  // Taken once, so that the title, the path line and the choice of buttons agree within a frame.
  const std::string mount = app.files().driveMount();
  // An empty mount path means no drive. A mounted drive is tested before driverOK below, so its
  // buttons show even if the driver check failed.
  const bool mounted = !mount.empty();
  const gx::Color accent = paletteColor(Role::Accent), muted = paletteColor(Role::MutedText);
  const gx::Color green = paletteColor(Role::Success);

  // Owns the callables that the flex children refer to during layout, so it must outlive the
  // layout call.
  std::vector<std::function<gx::Dims(gx::Context&)>> items;
  auto gap = [](float dp) { return [dp](gx::Context& c) { return gx::spacer(c, 0, dp); }; };
  const std::string title = mounted ? "NETWORK DRIVE  ·  " + mount : "NETWORK DRIVE";
  items.emplace_back(zvnViewerLabel(view.th, title, mounted ? green : muted, gx::Weight::Normal, 11));
  items.emplace_back(gap(8));
  if (mounted) {
    items.emplace_back([&](gx::Context& c) { return tag(c, view.th, "● Mounted", green, green.withAlpha(38)); });
    items.emplace_back(gap(6));
    items.emplace_back([&](gx::Context& c) {
      view.driveCard->pathBtn.cursor = gx::Cursor::Pointer;
      return view.driveCard->pathBtn.layout(c, [&](gx::Context& cc) { return plain(view, mount, accent, 11, cc); });
    });
    items.emplace_back(gap(8));
    items.emplace_back([&](gx::Context& c) {
      return filledButton(view, view.driveCard->openBtn, "Open folder", accent, gx::kWhite, c);
    });
    items.emplace_back(gap(5));
    items.emplace_back([&](gx::Context& c) {
      return filledButton(view, view.driveCard->unmountBtn, "Unmount", paletteColor(Role::ControlFill), paletteColor(Role::Error), c);
    });
  } else if (view.driveCard->driverOK) {
    items.emplace_back([&](gx::Context& c) {
      // Without a remote folder only the colours change to a muted look. The button is still laid
      // out and can still be clicked.
      return hasFolder ? filledButton(view, view.driveCard->mountBtn, "Mount as drive", accent, gx::kWhite, c)
                       : filledButton(view, view.driveCard->mountBtn, "Mount as drive", paletteColor(Role::ControlFill), muted, c);
    });
    items.emplace_back(gap(5));
    items.emplace_back(zvnViewerLabel(view.th, "Opens the remote folder as a local drive you can browse and edit.",
                                      muted, gx::Weight::Normal, 11.5f));
  } else {
    items.emplace_back([&](gx::Context& c) { return plain(view, view.driveCard->driverHint, muted, 11.5f, c); });
  }
  if (!msg.empty()) {
    items.emplace_back(gap(6));
    items.emplace_back([&](gx::Context& c) { return plain(view, msg, paletteColor(Role::Error), 11.5f, c); });
  }
  // Built only once items is complete: adding an item later could move the callables the children
  // point at.
  std::vector<gx::FlexChild> children;
  for (auto& w : items) children.push_back(gx::Rigid(w));
  // Each item at its natural width, from the left; the card keeps the width it was given.
  gx::Context loose = ctx.withConstraints({{0, 0}, ctx.cs.max});
  const gx::Dims column = gx::Flex{.axis = gx::Axis::Vertical}.layout(loose, children);
  // With a minimum width of 500 and a widest item of 320 the result is 500 wide, so the card does
  // not shrink to its text.
  return {std::max(column.w, ctx.cs.min.x), column.h, column.baseline};
}

gx::Dims zvnDriveWorkspace(ui& view, App& app, gx::Context& ctx) {
  if (!view.driveCard->probed) probeDriveDriver(view, app);
  gx::Context full = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  zvnCentered(full, [&](gx::Context& c) {
    // At one pixel per dp, an area 1000 wide gives a card of 560, and an area 400 wide gives one
    // of 400.
    const int width = std::min(c.cs.max.x, c.dp(kDriveCardDp));
    gx::Context sized = c.withConstraints({{width, 0}, {width, c.cs.max.y}});
    return zvnCard(sized, [&](gx::Context& cc) { return sideDrive(view, app, cc); }, 26);
  });
  // Reports the whole area rather than the card's size, since the card floats in the middle of it.
  return {full.cs.max.x, full.cs.max.y, 0};
}

}  // namespace viewerapp
