#include "tests/viewer_run/small_form_step.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/format.h"
#include "fakehost/message_log.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_kit.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 1s;           // a new size, a wheel's scroll or a click drawn
constexpr int kPlaceAttempts = 3;      // places of the window before its size is taken as lost
constexpr int kMostWheelNotches = 40;  // more than the tallest form needs from its top to its end
constexpr std::string_view kHomeTitle = "ZVN Viewer — connect to a computer";
constexpr float kTopBarDp = 46;         // the window's top bar and its chips, above the tab
constexpr float kNextChipReachDp = 30;  // from the home chip's right end into the chip after it
// From a field's left edge, "127.0.0.1:NNNNN" at 12 sp after the field's 10 dp of inset reaches
// further (about 115 dp), "127.0.0.1" and six mask dots less far (about 70 and 55 dp).
constexpr float kAddressReachDp = 90;

// A field lying whole in the shot: the rows of its fill, its border above and below them.
struct fieldOnScreen {
  int top = 0, bottom = 0;   // the first and last rows of its fill
  int left = 0, right = 0;   // of its fill
  bool focused = false;      // its border in the accent colour, as while it is edited
  int middleY() const { return (top + bottom) / 2; }
};

// The field's border, one dp thick, in the colour on one of the three rows from `y` away from the
// fill (`step` -1 upwards, 1 downwards).
bool borderAt(const Shot& shot, int x, int y, int step, viewerapp::Color colour) {
  for (int i = 0; i < 3; ++i, y += step) {
    if (y >= 0 && y < shot.height && near(shot.at(x, y), colour, 16)) return true;
  }
  return false;
}

// The fields lying whole in the shot, top to bottom. A field's fill makes runs of at least 60 px
// on each of its rows (fieldsLeftOf); a field the tab's edge cuts has no border on that side.
std::vector<fieldOnScreen> wholeFields(const Shot& shot, const viewerapp::HomeColors& colors) {
  const viewerapp::Color accent = viewerapp::palette[viewerapp::Role::Accent];
  std::vector<fieldOnScreen> found;
  std::optional<fieldOnScreen> open;
  for (int y = 0; y <= shot.height; ++y) {
    const auto runs = y < shot.height ? fieldsLeftOf(shot, shot.width, y, colors.fieldFill)
                                      : std::vector<std::pair<int, int>>{};
    if (!runs.empty()) {
      if (!open) open = fieldOnScreen{.top = y, .bottom = y, .left = runs.back().first, .right = runs.back().second};
      open->bottom = y;
      open->left = std::min(open->left, runs.back().first);  // below the rounded corners
      open->right = std::max(open->right, runs.front().second);
      continue;
    }
    if (!open) continue;
    const int x = open->left + 30;
    const auto bordered = [&](viewerapp::Color colour) {
      return borderAt(shot, x, open->top - 1, -1, colour) && borderAt(shot, x, open->bottom + 1, 1, colour);
    };
    const bool edited = bordered(accent);
    if (edited || bordered(colors.fieldBorder)) {
      open->focused = edited;
      found.push_back(*open);
    }
    open.reset();
  }
  return found;
}

}  // namespace

void connectFromANewTabInTheSmallestWindow(XDisplay& display, PatternHost& host, const Command& command,
                                           double scale) {
  const std::string size = base::format("%v", scale);
  const auto px = [&](float dp) { return int(std::lround(dp * scale)); };
  const auto png = [&](ViewerUnderTest& viewer, const std::string& what) {
    return viewer.png("viewer_run_small_panels_" + size + "_form_" + what + ".png");
  };
  const viewerapp::HomeColors colors = viewerapp::homeColorsFor(theme::Mode::Nightshine);
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.nameTextSize(scale);
  viewer.start(command.viewer, {});
  // A fresh start tries to put the window back for some frames, then gives it its first size: on
  // a slow machine that can come after the test's place, which is then made again.
  const auto isSmallest = [&] {
    const std::optional<WindowPlace> now = display.placeOf(viewer.window());
    return now && now->width == 680 && now->height == 420;
  };
  int attempt = 1;
  for (;; ++attempt) {
    display.place(viewer.window(), {40, 40, 680, 420});
    if (waitUntil(isSmallest, kMessageWait, 100ms)) {
      std::this_thread::sleep_for(kSettle);
      if (isSmallest()) break;
    }
    if (attempt == kPlaceAttempts) failStep("text size " + size + ": the window does not keep 680 x 420");
  }
  passed("text size " + size + ": the window takes 680 x 420" + (attempt > 1 ? " at the second place or later" : ""));
  viewer.expectTitle(std::string(kHomeTitle));
  display.parkPointer();

  // "New tab", the top bar's chip after the home's yellow one: a blank tab with its connect form.
  const int belowTheBar = px(kTopBarDp);
  Shot shot;
  std::optional<Box> homeChip;
  const auto findHomeChip = [&] {
    shot = viewer.grab();
    homeChip = shot.empty() ? std::nullopt : findButton(topRows(shot, belowTheBar), viewerapp::kBrandYellow);
    return homeChip.has_value();
  };
  if (!waitUntil(findHomeChip, kMessageWait, 250ms)) {
    writePng(shot, png(viewer, "no_home_chip"));
    failStep("text size " + size + ": no home chip in the top bar (see " + png(viewer, "no_home_chip") + ")");
  }
  display.click(viewer.window(), homeChip->x + homeChip->width + px(kNextChipReachDp),
                homeChip->y + homeChip->height / 2);
  display.parkPointer();
  if (!waitUntil([&] { return display.title(viewer.window()) != kHomeTitle; }, kMessageWait)) {
    failStep("text size " + size + ": \"New tab\" showed no tab");
  }
  std::this_thread::sleep_for(kSettle);
  writePng(viewer.grab(), png(viewer, "top"));

  // The wheel over the form's lower part, as a person reads on.
  const int wheelX = 680 / 2, wheelY = 420 * 3 / 4;
  const auto wheelDown = [&] {
    display.click(viewer.window(), wheelX, wheelY, 5);
    display.parkPointer();
    std::this_thread::sleep_for(200ms);
  };
  std::vector<fieldOnScreen> fields;
  for (int notch = 0; notch <= kMostWheelNotches; ++notch) {
    shot = viewer.grab();
    fields = wholeFields(shot, colors);
    if (!fields.empty()) break;
    wheelDown();
  }
  writePng(shot, png(viewer, "target"));
  if (fields.empty()) failStep("text size " + size + ": the wheel shows no whole field (see " + png(viewer, "target") + ")");
  const fieldOnScreen target = fields.front();  // the form's first field
  passed("text size " + size + ": the target field whole at rows " + std::to_string(target.top) + ".." +
         std::to_string(target.bottom) + " (" + png(viewer, "target") + ")");

  // The address typed stands in the target field in the text colour, reaching further than the
  // address alone the new tab shows there; the key field shows its muted hint, or a few dots (its
  // icons at the field's far end are not looked at).
  const auto holdsAddress = [&](const fieldOnScreen& f) {
    const auto ink = findInk(shot, colors.text, Box{f.left, f.top, px(kAddressReachDp + 10), f.bottom - f.top + 1});
    return ink && ink->x + ink->width - f.left >= px(kAddressReachDp);
  };
  const auto editedField = [&](bool withAddress) {
    shot = viewer.grab();
    for (const fieldOnScreen& f : wholeFields(shot, colors)) {
      if (f.focused && holdsAddress(f) == withAddress) return std::optional<fieldOnScreen>(f);
    }
    return std::optional<fieldOnScreen>();
  };
  const std::string address = "127.0.0.1:" + std::to_string(host.port());
  display.click(viewer.window(), target.left + 30, target.middleY());
  std::this_thread::sleep_for(200ms);
  display.chord({XK_Control_L, XK_a});
  display.type(address);
  if (!waitUntil([&] { return editedField(true).has_value(); }, kMessageWait, 250ms)) {
    writePng(shot, png(viewer, "no_address"));
    failStep("text size " + size + ": the target field shows no address typed (see " + png(viewer, "no_address") + ")");
  }
  // Tab into the key field, which scrolls into view with the focus.
  display.chord({XK_Tab});
  std::optional<fieldOnScreen> key;
  const bool keyShown = waitUntil([&] { return (key = editedField(false)).has_value(); }, kMessageWait, 250ms);
  writePng(shot, png(viewer, "key"));
  if (!keyShown) {
    failStep("text size " + size + ": Tab shows no whole key field being edited (see " + png(viewer, "key") + ")");
  }
  passed("text size " + size + ": Tab into the key field shows it whole at rows " + std::to_string(key->top) + ".." +
         std::to_string(key->bottom) + " (" + png(viewer, "key") + ")");
  display.chord({XK_Control_L, XK_a});
  display.type(std::string(kHostKey));
  std::this_thread::sleep_for(300ms);

  // Down to the form's end, where "Connect securely" stands whole.
  const viewerapp::Color primary =
      viewerapp::toRgba(viewerapp::zvnButtonColors(viewerapp::kButtonStylePrimary, false).fill);
  for (int notch = 0; notch < kMostWheelNotches; ++notch) wheelDown();
  std::this_thread::sleep_for(kSettle);
  shot = viewer.grab();
  writePng(shot, png(viewer, "end"));
  const std::optional<Box> connect = findButton(shot, primary, belowTheBar);
  if (!connect || connect->y + connect->height >= shot.height - 2) {
    failStep("text size " + size + ": no whole \"Connect securely\" at the form's end (see " + png(viewer, "end") + ")");
  }
  const size_t sessionsBefore = host.host().log().count(fakehost::isOutbound("consent"));
  display.click(viewer.window(), connect->x + connect->width / 2, connect->y + connect->height / 2);
  display.parkPointer();
  if (!waitUntil([&] { return host.host().log().count(fakehost::isOutbound("consent")) > sessionsBefore; },
                 kPictureWait)) {
    writePng(viewer.grab(), png(viewer, "not_connected"));
    failStep("text size " + size + ": \"Connect securely\" at " + connect->text() + " did not reach the host (see " +
             png(viewer, "not_connected") + ")");
  }
  viewer.expectTitle("ZVN Viewer — " + std::string(kHostName));
  std::this_thread::sleep_for(kSettle);
  writePng(viewer.grab(), png(viewer, "connected"));
  passed("text size " + size + ": the address and key typed in the new tab's form and \"Connect securely\" at " +
         connect->text() + " connected it");
  viewer.closeAndExpectExit();
}

}  // namespace viewerrun
