// The session tab's connect form as a quick typist meets it, through the display alone: started
// with "-host 127.0.0.1 -port P -e2e K", the program remembers K for that address and opens a tab
// for it behind the home. In the tab's form the address is typed again key by key and the key field
// clicked straight after its last key, while the form fills that field with the remembered key;
// then the key is typed as a person does, without selecting anything first. The key field must
// hold the typed key alone (six dots, not twelve) and Connect must reach the host with it.
#include <algorithm>
#include <thread>

#include <X11/keysym.h>

#include "fakehost/message_log.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_kit.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

// The window's own top bar (40 dp) holds chips in the accent and control colours: the form's
// buttons are looked for below it.
constexpr int kBelowTheBarPx = 48;
// From the home chip's right end into the next chip, the tab's.
constexpr int kTabChipReach = 30;
// How far above the buttons the fields' row is looked for.
constexpr int kFieldsReach = 160;
constexpr auto kBetweenKeys = 30ms;
// Where the key field's dots are looked for: rows this far around the fields' middle, from this far
// inside its left edge to this far short of its right edge (the save and eye icons).
constexpr int kDotReach = 8, kDotInset = 6, kIconRoom = 70;

int middleY(const Box& b) { return b.y + b.height / 2; }

// How wide the key field's text is on the rows around y: from the first to the last pixel near
// the text colour (a mask dot's middle is drawn whole), left of the field's icons. The hint shown
// in an empty field is muted, far from the text colour, and is not counted.
int inkWidth(const Shot& shot, std::pair<int, int> field, int y, const viewerapp::HomeColors& colors) {
  const auto sum = [](viewerapp::Color c) { return int(c.r) + int(c.g) + int(c.b); };
  const int fill = sum(colors.fieldFill), text = sum(colors.text);
  const int inked = fill + (text - fill) * 4 / 5;
  int first = -1, last = -1;
  for (int row = std::max(0, y - kDotReach); row <= y + kDotReach && row < shot.height; ++row) {
    for (int x = field.first + kDotInset; x < field.second - kIconRoom && x < shot.width; ++x) {
      const uint8_t* p = shot.at(x, row);
      const int here = int(p[0]) + int(p[1]) + int(p[2]);
      if (text > fill ? here < inked : here > inked) continue;
      if (first < 0 || x < first) first = x;
      last = std::max(last, x);
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

void typeSlowly(XDisplay& display, const std::string& text) {
  for (const char c : text) {
    display.type(std::string(1, c));
    std::this_thread::sleep_for(kBetweenKeys);
  }
}

}  // namespace

void runTabKey(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  const viewerapp::HomeColors colors = viewerapp::homeColorsFor(theme::Mode::Nightshine);
  PatternHost host;
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-e2e",
                                std::string(kHostKey)});

  // The tab's chip lies right of the home's yellow chip in the window's top bar.
  Shot shot;
  std::optional<Box> homeChip;
  if (!waitUntil(
          [&] {
            shot = viewer.grab();
            homeChip = shot.empty() ? std::nullopt : findButton(topRows(shot, kBelowTheBarPx - 8), viewerapp::kBrandYellow);
            return homeChip.has_value();
          },
          kPictureWait, 250ms)) {
    failStep("no home chip in the top bar");
  }
  display.click(viewer.window(), homeChip->x + homeChip->width + kTabChipReach, middleY(*homeChip));
  display.parkPointer();

  // The form: "Connect securely" in the primary fill, the two fields on a row above it (the key
  // field nearest its right end, the address field before it).
  const viewerapp::Color primary = viewerapp::toRgba(viewerapp::zvnButtonColors(viewerapp::kButtonStylePrimary, false).fill);
  std::optional<Box> connect;
  std::vector<std::pair<int, int>> fields;
  int row = -1;
  const bool form = waitUntil(
      [&] {
        shot = viewer.grab();
        connect = shot.empty() ? std::nullopt : findButton(shot, primary, kBelowTheBarPx);
        if (!connect) return false;
        for (int y = connect->y - 1; y > std::max(kBelowTheBarPx, connect->y - kFieldsReach); --y) {
          fields = fieldsLeftOf(shot, connect->x + connect->width, y, colors.fieldFill);
          if (fields.size() >= 2) {
            row = y;
            return true;
          }
        }
        return false;
      },
      kPictureWait, 250ms);
  writePng(shot, viewer.png("viewer_run_tab_key_form.png"));
  const Shot formShot = shot;  // the key the form filled in, six dots
  if (!form) failStep("no connect form with two fields above \"Connect securely\" (see " + viewer.png("viewer_run_tab_key_form.png") + ")");
  // The row found is the fields' lowest; their middle lies a little higher.
  const int fieldY = row - 12;
  const std::pair<int, int> keyField = fields[0], addressField = fields[1];
  passed("the tab's form: address field " + std::to_string(addressField.first) + ".." +
         std::to_string(addressField.second) + ", key field " + std::to_string(keyField.first) + ".." +
         std::to_string(keyField.second) + " above row " + std::to_string(row));

  // The address typed again, and the key field clicked with no pause after its last key: the
  // form fills the field that has just taken the focus.
  display.click(viewer.window(), (addressField.first + addressField.second) / 2, fieldY);
  std::this_thread::sleep_for(100ms);
  display.chord({XK_Control_L, XK_a});
  const std::string address = "127.0.0.1:" + std::to_string(host.port());
  typeSlowly(display, address.substr(0, address.size() - 1));
  display.type(address.substr(address.size() - 1));
  display.click(viewer.window(), (keyField.first + keyField.second) / 2, fieldY);
  std::this_thread::sleep_for(300ms);
  typeSlowly(display, std::string(kHostKey));
  display.parkPointer();
  // The key field holds the typed key alone: its dots as wide as those of the key the form showed
  // at first (the same length), with room for the caret, not twice as wide.
  const int before = inkWidth(formShot, keyField, fieldY, colors);
  if (before <= 0) failStep("no dots in the key field the form filled in (see " + viewer.png("viewer_run_tab_key_form.png") + ")");
  int after = 0;
  const bool keyAlone = waitUntil(
      [&] {
        shot = viewer.grab();
        after = shot.empty() ? 0 : inkWidth(shot, keyField, fieldY, colors);
        return after >= before && after <= before + before / 2;
      },
      kMessageWait, 250ms);
  const std::string typedPng = viewer.png("viewer_run_tab_key_typed.png");
  writePng(shot, typedPng);
  if (!keyAlone) {
    failStep("the key field's dots are " + std::to_string(after) + " px wide after typing the key, " +
             std::to_string(before) + " px before (see " + typedPng + ")");
  }
  passed("typed the address, clicked the key field with its last key, typed the key: its dots " +
         std::to_string(after) + " px wide, " + std::to_string(before) + " px for the same key before (" + typedPng + ")");

  const size_t sessionsBefore = host.host().log().count(fakehost::isOutbound("consent"));
  display.click(viewer.window(), connect->x + connect->width / 2, middleY(*connect));
  display.parkPointer();
  if (!waitUntil([&] { return host.host().log().count(fakehost::isOutbound("consent")) > sessionsBefore; },
                 kPictureWait)) {
    const std::string png = viewer.png("viewer_run_tab_key_refused.png");
    writePng(viewer.grab(), png);
    failStep("Connect with the typed key did not reach the host (see " + png + ")");
  }
  viewer.waitForPattern(host.pattern(), "viewer_run_tab_key_connected.png");
  passed("the typed key connected the tab, and its picture shows");
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
