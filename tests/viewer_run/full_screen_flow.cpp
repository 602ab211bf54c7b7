// Full screen used from outside under a window manager that honours it (openbox, started for
// this run alone): the rail's "Full screen" has the manager show the window in full screen, as
// large as the screen; the floating
// bar stands over the picture in its colours, folds to the cube and comes back, and follows its
// grip when dragged; its "Exit FS" gives the window its size back. The controls' places come from
// the same tab laid out headless at the window's size, put onto the screen by the yellow of the
// current workspace button. Whether the window is in full screen, the window manager says.
#include <algorithm>
#include <cmath>
#include <optional>

#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/fs_toolbox.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr int kFitSlack = 40;  // the Fit toggle's accent under the bar's alpha, over the picture
constexpr int kBarDragX = -400, kBarDragY = -250;

// The window's place once `fits` holds for it, within the limit; the run fails naming `what`.
WindowPlace waitForPlace(XDisplay& display, ViewerUnderTest& viewer, const std::string& what,
                         const std::function<bool(const WindowPlace&)>& fits) {
  std::optional<WindowPlace> place;
  if (!waitUntil(
          [&] {
            place = display.placeOf(viewer.window());
            return place && fits(*place);
          },
          kMessageWait, 200ms)) {
    failStep(what + " (the window is " + (place ? place->text() : "gone") + ")");
  }
  passed(what + ": " + place->text());
  return *place;
}

// The bar's Fit toggle, lit while the picture fits, shows the accent through the bar's alpha.
bool fitLit(const Shot& shot, const gx::RectF& fit) {
  if (fit.empty() || fit.max.x > float(shot.width) || fit.max.y > float(shot.height)) return false;
  // A spot inside the toggle's panel left of its text.
  const int x = int(fit.min.x) + 4, y = int(middle(fit).y);
  return near(shot.at(x, y), viewerapp::palette[viewerapp::Role::Accent], kFitSlack);
}

}  // namespace

void runFullScreen(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  // The manager first: the viewer's toolkit asks at its start whether full screen is honoured.
  WindowManager manager(display);
  PatternHost host;
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  viewer.waitForPattern(host.pattern(), "viewer_run_fs_windowed.png");
  const WindowPlace screen = display.screen();
  if (display.fullScreen(viewer.window())) failStep("the window starts in full screen");
  const WindowPlace before = waitForPlace(display, viewer, "the window's place before full screen",
                                          [](const WindowPlace& p) { return p.width > 0; });

  // The current workspace's yellow button in the rail puts the headless tab onto the window
  // (the rail's top does not depend on the tab's height); then the tab is laid out again at its
  // own height, below the window's strip.
  HeadlessTab railTab({before.width, before.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin = tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_fs_placed.png"));
  const int dx = origin.x, dy = origin.y;
  HeadlessTab tab({before.width, before.height - dy}, host.pattern().width(), host.pattern().height());
  const gx::RectF fsChip = tab.area(&tab.view().fsBtn);
  if (fsChip.empty()) failStep("the headless rail draws no \"Full screen\"");
  display.click(viewer.window(), int(middle(fsChip).x) + dx, int(middle(fsChip).y) + dy);
  waitForPlace(display, viewer, "full screen: the window manager shows the window in full screen over the screen",
               [&](auto& p) {
                 return display.fullScreen(viewer.window()) && p.x == 0 && p.y == 0 && p.width == screen.width &&
                        p.height == screen.height;
               });

  // The floating bar over the picture: where the tab laid out in full screen puts it.
  HeadlessTab fsTab({screen.width, screen.height}, host.pattern().width(), host.pattern().height());
  fsTab.view().isFullscreen = fsTab.view().wantFullscreen = true;
  auto& fsView = fsTab.view();
  // Waits until the spot of the bar's Fit toggle at `fit` shows it lit, or no longer does.
  const auto lookAtBar = [&](const std::string& what, const gx::RectF& fit, bool lit, const std::string& pngName) {
    Shot shot;
    const bool seen = waitUntil(
        [&] {
          shot = viewer.grab();
          return !shot.empty() && shot.width == screen.width && fitLit(shot, fit) == lit;
        },
        kMessageWait, 200ms);
    writePng(shot, viewer.png(pngName));
    if (!seen) failStep(what + " (see " + viewer.png(pngName) + ")");
    passed(what + " (" + viewer.png(pngName) + ")");
  };
  const gx::RectF bar = fsTab.area(&fsView.fsExitBtn);
  if (bar.empty()) failStep("the headless full screen draws no \"Exit FS\"");
  const gx::RectF barFit = fsTab.area(&fsView.fitBtn);
  lookAtBar("the floating bar's lit Fit stands over the picture", barFit, true, "viewer_run_fs_bar.png");
  {
    // It starts 14 dp from the bottom-right corner: its right-most button ends just inside.
    const gx::RectF disconnect = fsTab.area(&fsView.fsDiscBtn);
    if (disconnect.max.x < float(screen.width) - 60 || disconnect.max.x > float(screen.width) - 14) {
      failStep("the bar's last button ends at x " + std::to_string(int(disconnect.max.x)) +
               ", not near the right edge");
    }
  }

  // Folded to the cube the bar goes; the cube brings it back.
  {
    const gx::RectF fold = fsTab.area(&fsView.fsFoldBtn);
    display.click(viewer.window(), int(middle(fold).x), int(middle(fold).y));
    fsTab.click(&fsView.fsFoldBtn);
    const gx::RectF fit = fsTab.area(&fsView.fitBtn);
    if (!fit.empty()) failStep("the headless bar did not fold");
  }
  lookAtBar("folded: the bar's Fit is gone", barFit, false, "viewer_run_fs_cube.png");
  const gx::RectF cube = fsTab.area(&fsView.fsCubeBtn);
  if (cube.empty()) failStep("the headless tab draws no cube");
  display.click(viewer.window(), int(middle(cube).x), int(middle(cube).y));
  fsTab.click(&fsView.fsCubeBtn);
  lookAtBar("the cube brings the bar back", fsTab.area(&fsView.fitBtn), true, "viewer_run_fs_unfolded.png");

  // Dragged by its grip, the bar follows the pointer.
  const gx::RectF grip = fsTab.area(fsView.fsBarDrag.target.tag());
  if (grip.empty()) failStep("the headless bar has no grip");
  const gx::RectF fitBefore = fsTab.area(&fsView.fitBtn);
  display.drag(viewer.window(), int(middle(grip).x), int(middle(grip).y), int(middle(grip).x) + kBarDragX,
               int(middle(grip).y) + kBarDragY);
  fsTab.drag(fsView.fsBarDrag.target.tag(), kBarDragX, kBarDragY);
  const gx::RectF fitAfter = fsTab.area(&fsView.fitBtn);
  if (std::abs(fitAfter.min.x - fitBefore.min.x - kBarDragX) > 2) failStep("the headless bar did not follow its grip");
  lookAtBar("the bar follows its grip to " + rectText(fitAfter), fitAfter, true, "viewer_run_fs_dragged.png");
  lookAtBar("the bar's old place shows the picture", fitBefore, false, "viewer_run_fs_dragged.png");

  // "Exit FS": the window as it was.
  const gx::RectF exitFs = fsTab.area(&fsView.fsExitBtn);
  display.click(viewer.window(), int(middle(exitFs).x), int(middle(exitFs).y));
  waitForPlace(display, viewer, "Exit FS: out of full screen, the window has its size back", [&](auto& p) {
    return !display.fullScreen(viewer.window()) && std::abs(p.width - before.width) <= 2 &&
           std::abs(p.height - before.height) <= 2;
  });
  // The tab's strip, header and rail are back: the Screen button where it was.
  Shot left;
  const bool railBack = waitUntil(
      [&] {
        left = viewer.grab();
        const gx::RectF screenButton = tab.area(&tab.view().screenTabBtn);
        const int x = dx + int(screenButton.min.x) + 4, y = dy + int(middle(screenButton).y);
        return !left.empty() && x < left.width && y < left.height && near(left.at(x, y), viewerapp::kBrandYellow, 12);
      },
      kMessageWait, 200ms);
  writePng(left, viewer.png("viewer_run_fs_left.png"));
  if (!railBack) failStep("after Exit FS the rail's Screen button is not back in its place (see viewer_run_fs_left.png)");
  passed("after Exit FS the rail is back (viewer_run_fs_left.png)");
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
