// Full screen and the span on a desktop of two displays side by side (Xephyr with two screens
// joined by Xinerama, inside the run's own X server; no window manager), used from outside: the
// rail's "Full screen" fills the display the window is on, with the host's picture in it; a double
// click on the full-screen bar's mark stretches the window over both displays, the picture still
// in it; the green window control puts it back where it was. Places come from the same tab laid
// out headless at the window's size.
#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/nested_desktop.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/strip_pieces.h"
#include "viewerapp/window/ui.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr HeadSize kHead{1280, 800};
constexpr int kSpanTries = 3;         // a double click whose two frames a loaded machine drew too far apart
constexpr int kControlsBand = 40;     // the window's top bar, where its controls lie
constexpr int kControlsWidth = 120;   // from its left edge

bool samePlace(const WindowPlace& a, const WindowPlace& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The host's picture in the window, looked at until it shows: a window off the desktop shows
// nothing (the displays stay black).
void expectPicture(ViewerUnderTest& viewer, const openh264::RgbaImage& pattern, const std::string& what,
                   const std::string& pngName) {
  Shot shot;
  std::optional<Box> box;
  const bool seen = waitUntil(
      [&] {
        shot = viewer.grab();
        box = shot.empty() ? std::nullopt : findPicture(shot, pattern);
        return box.has_value();
      },
      kPictureWait, 250ms);
  writePng(shot, viewer.png(pngName));
  if (!seen) failStep(what + ": the picture is not in the window (see " + viewer.png(pngName) + ")");
  passed(what + ": the picture at " + box->text() + " (" + viewer.png(pngName) + ")");
}

}  // namespace

void runSpan(XDisplay&, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  NestedDesktop desk({kHead, kHead});
  std::unique_ptr<XDisplay> display = desk.open();
  const WindowPlace whole = display->screen();
  if (whole.width != 2 * kHead.width || whole.height != kHead.height) {
    failStep("the nested desktop is " + whole.text() + ", not two displays side by side");
  }
  PatternHost host;
  display->parkPointer();
  ViewerUnderTest viewer(*display, command.pngDir);
  viewer.start(command.viewer,
               {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e", std::string(kHostKey)},
               {"DISPLAY=" + desk.name()});
  viewer.waitForPattern(host.pattern(), "viewer_run_span_windowed.png");
  const WindowPlace before =
      viewer.waitForPlace("the window's place on the desktop", [](const WindowPlace& p) { return p.width > 0; });
  // The display the window's middle lies on is the one full screen fills.
  const int middleX = before.x + before.width / 2;
  const WindowPlace head = middleX < kHead.width ? desk.heads()[0] : desk.heads()[1];

  // "Full screen" in the rail, placed by the headless tab.
  HeadlessTab railTab({before.width, before.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin =
      tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_span_placed.png"));
  HeadlessTab tab({before.width, before.height - origin.y}, host.pattern().width(), host.pattern().height());
  const gx::RectF fsChip = tab.area(&tab.view().fsBtn);
  if (fsChip.empty()) failStep("the headless rail draws no \"Full screen\"");
  display->click(viewer.window(), origin.x + int(middle(fsChip).x), origin.y + int(middle(fsChip).y));
  viewer.waitForPlace("full screen fills the display the window was on, " + head.text(),
                      [&](const WindowPlace& p) { return samePlace(p, head); });
  expectPicture(viewer, host.pattern(), "in full screen", "viewer_run_span_full_screen.png");

  // The full-screen bar's mark, double-clicked: the window spans both displays.
  HeadlessTab fsTab({head.width, head.height}, host.pattern().width(), host.pattern().height());
  fsTab.view().isFullscreen = fsTab.view().wantFullscreen = true;
  const gx::RectF mark = fsTab.area(&fsTab.view().fsMarkBtn);
  if (mark.empty()) failStep("the headless full screen draws no mark on its bar");
  const auto spanned = [&] {
    const auto p = display->placeOf(viewer.window());
    return p && samePlace(*p, whole);
  };
  for (int attempt = 0; attempt < kSpanTries && !spanned(); ++attempt) {
    display->click(viewer.window(), int(middle(mark).x), int(middle(mark).y));
    display->click(viewer.window(), int(middle(mark).x), int(middle(mark).y));
    waitUntil(spanned, kMessageWait, 200ms);
  }
  viewer.waitForPlace("the span covers both displays, " + whole.text(),
                      [&](const WindowPlace& p) { return samePlace(p, whole); });
  expectPicture(viewer, host.pattern(), "spanned", "viewer_run_span_spanned.png");

  // The green window control (maximise) leaves the span: back where the window was.
  Shot top;
  std::optional<Box> green;
  const viewerapp::Color maximise{viewerapp::kMaximiseLight.r, viewerapp::kMaximiseLight.g,
                                  viewerapp::kMaximiseLight.b, 255};
  waitUntil(
      [&] {
        top = viewer.grab();
        green = top.empty() ? std::nullopt : findInk(top, maximise, Box{0, 0, kControlsWidth, kControlsBand});
        return green.has_value();
      },
      kMessageWait, 200ms);
  writePng(top, viewer.png("viewer_run_span_controls.png"));
  if (!green) failStep("no green window control at the spanned window's top left (see viewer_run_span_controls.png)");
  display->click(viewer.window(), green->x + green->width / 2, green->y + green->height / 2);
  viewer.waitForPlace("out of the span, the window is back at " + before.text(),
                      [&](const WindowPlace& p) { return samePlace(p, before); });
  expectPicture(viewer, host.pattern(), "back in its window", "viewer_run_span_back.png");
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
