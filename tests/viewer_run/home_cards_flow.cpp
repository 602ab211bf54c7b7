// The Connect page's connection test and recent computers, as a new user meets them, seen and used
// only through the display: the target typed and "Test first" pressed until the test's rows show
// in the success colour; then a connection, back to the home through its chip in the top bar, the
// new recent computer's row, and its "Remove" pressed twice until the row is gone.
//
// Where things are is read off the screen: the Connect button is the one wide block of the deep
// accent colour; the target field is the second run of field fill left of it; the "Test first"
// chip is the first thing under the target field's left edge below the button; the "ZVN Home"
// chip sits left of the active tab's accent chip in the top bar; "Remove" is the block of the
// danger button's tint.

#include <thread>

#include "base/files.h"
#include "grantui/style.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;
using viewerapp::Color;

// A passed row written in the success colour is at least this wide.
constexpr int kRowInk = 100;

void typeInto(XDisplay& display, ViewerUnderTest& viewer, int x, int y, const std::string& text) {
  display.click(viewer.window(), x, y);
  std::this_thread::sleep_for(100ms);
  for (const char c : text) {
    display.type(std::string(1, c));
    std::this_thread::sleep_for(30ms);
  }
}

// Two grabs in a row alike: the window has settled.
Shot settledGrab(ViewerUnderTest& viewer) {
  Shot shot, before;
  waitUntil(
      [&] {
        before = std::move(shot);
        shot = viewer.grab();
        return !shot.empty() && shot.rgba == before.rgba;
      },
      kMessageWait, 200ms);
  return shot;
}

}  // namespace

void runHomeCards(XDisplay& display, const Command& command) {
  PatternHost host;
  ViewerUnderTest viewer(display, command.pngDir);
  display.parkPointer();
  viewer.start(command.viewer, {});
  const theme::Mode mode = theme::Mode::Nightshine;  // a first start's default
  const viewerapp::HomeColors want = viewerapp::homeColorsFor(mode);
  const viewerapp::Palette& palette = viewerapp::paletteFor(mode);

  std::optional<Box> button;
  Shot shot;
  if (!waitUntil(
          [&] {
            shot = viewer.grab();
            button = shot.empty() ? std::nullopt : findButton(shot, want.deepAccent);
            return button.has_value();
          },
          kPictureWait, 250ms)) {
    failStep("the home's Connect button does not show");
  }
  shot = settledGrab(viewer);
  button = findButton(shot, want.deepAccent);
  if (!button) failStep("the home's Connect button does not show");
  const int row = button->y + button->height / 2;
  const auto fields = fieldsLeftOf(shot, button->x, row, want.fieldFill);
  if (fields.size() < 2) failStep("the target and key fields are not left of the Connect button");
  const auto [targetLeft, targetRight] = fields[1];

  // [SECTION] "Test first" and its card
  const std::string target = "127.0.0.1:" + std::to_string(host.port());
  typeInto(display, viewer, (targetLeft + targetRight) / 2, row, target);
  shot = settledGrab(viewer);
  const int column = targetLeft + 12;
  // Past the field's own edge (the card shows again), the first thing that is not the card.
  int chipTop = -1, chipBottom = -1;
  bool cardSeen = false;
  for (int y = button->y + button->height + 1; y < shot.height && chipBottom < 0; ++y) {
    const bool card = near(shot.at(column, y), want.card, 6);
    if (card && chipTop < 0) cardSeen = true;
    if (!card && cardSeen && chipTop < 0) chipTop = y;
    if (card && chipTop >= 0) chipBottom = y - 1;
  }
  if (chipTop < 0 || chipBottom < 0) failStep("no \"Test first\" chip under the target field");
  display.click(viewer.window(), column + 8, (chipTop + chipBottom) / 2);
  passed("typed \"" + target + "\" and pressed \"Test first\" at row " + std::to_string((chipTop + chipBottom) / 2));

  const Box below{targetLeft, chipBottom + 1, button->x + button->width - targetLeft, 400};
  const Color success = palette[viewerapp::Role::Success];
  int ink = 0;
  if (!waitUntil(
          [&] {
            shot = viewer.grab();
            const auto rows = shot.empty() ? std::nullopt : findInk(shot, success, below);
            ink = rows ? rows->width : 0;
            return ink >= kRowInk;
          },
          kPictureWait, 250ms)) {
    writePng(shot, viewer.png("home_test_card.png"));
    failStep("the connection test's rows do not show in the success colour (see " + viewer.png("home_test_card.png") +
             ")");
  }
  shot = settledGrab(viewer);
  writePng(shot, viewer.png("home_test_card.png"));
  passed("the test card's rows show " + std::to_string(ink) + " px wide in the success colour (" +
         viewer.png("home_test_card.png") + ")");

  // [SECTION] A connection, then home: the recent computer and "Remove" twice
  typeInto(display, viewer, (fields[0].first + fields[0].second) / 2, row, std::string(kHostKey));
  display.click(viewer.window(), button->x + button->width / 2, row);
  viewer.waitForPattern(host.pattern(), "home_cards_connected.png");

  shot = settledGrab(viewer);
  std::optional<Box> tab;
  for (int y = 0; y < std::min(shot.height, 80) && !tab; ++y) {
    int run = 0;
    for (int x = 0; x < shot.width; ++x) {
      run = near(shot.at(x, y), palette[viewerapp::Role::Accent], 3) ? run + 1 : 0;
      if (run >= kButtonRun) {
        tab = Box{x - run + 1, y, run, 1};
        break;
      }
    }
  }
  if (!tab) failStep("no active tab chip in the top bar");
  display.click(viewer.window(), tab->x - 30, tab->y + 6);
  passed("pressed the \"ZVN Home\" chip left of the active tab at x " + std::to_string(tab->x - 30));

  const grantui::Style style = {.Panel = viewerapp::toGx(want.card), .Err = viewerapp::toGx(palette[viewerapp::Role::Error])};
  const Color dangerFill = viewerapp::toRgba(style.actionColors(grantui::Danger).fill);
  std::optional<Box> remove;
  if (!waitUntil(
          [&] {
            shot = viewer.grab();
            remove = shot.empty() ? std::nullopt : findButton(shot, dangerFill);
            return remove.has_value();
          },
          kPictureWait, 250ms)) {
    writePng(shot, viewer.png("home_recent.png"));
    failStep("no recent computer row with its \"Remove\" after going home (see " + viewer.png("home_recent.png") + ")");
  }
  writePng(shot, viewer.png("home_recent.png"));
  passed("the recent computer's row with \"Remove\" at " + remove->text() + " (" + viewer.png("home_recent.png") + ")");

  const std::string prefsFile = viewer.home().file("config/ZVN/desktop.json");
  const auto stored = [&] {
    auto text = base::readFile(prefsFile);
    return text ? *text : std::string();
  };
  // A recent computer is stored with its "target" (the last target typed stays in "lastTarget").
  const auto storedRecent = [&] { return stored().find("\"target\"") != std::string::npos; };
  if (!storedRecent()) failStep("the recent computer is not stored: " + stored());
  display.click(viewer.window(), remove->x + 6, remove->y + remove->height / 2);
  std::this_thread::sleep_for(300ms);
  display.parkPointer();  // a hovered button is washed: its tint shows only without the pointer
  shot = settledGrab(viewer);
  if (!findButton(shot, dangerFill)) failStep("one \"Remove\" already took the row");
  display.click(viewer.window(), remove->x + 6, remove->y + remove->height / 2);
  display.parkPointer();
  if (!waitUntil([&] { return !storedRecent(); }, kMessageWait)) {
    failStep("\"Remove\" twice left the recent computer stored: " + stored());
  }
  if (!waitUntil([&] { return !findButton(viewer.grab(), dangerFill); }, kMessageWait, 200ms)) {
    failStep("\"Remove\" twice left the row on screen");
  }
  writePng(viewer.grab(), viewer.png("home_recent_removed.png"));
  passed("\"Remove\" twice removed the row and the stored recent computer");
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
