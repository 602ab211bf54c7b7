// The home as a new user meets it, seen and used only through the display. Where the controls
// are is read off the screen: the Connect button is the one wide block of the deep accent
// colour, and the two fields are the runs of the field fill colour to its left on the same row
// (the key field nearest, the target field before it).

#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;
using viewerapp::Color;


// What a run does on the home after probing it.
enum class HomeConnect {
  None,
  TypedKey,       // the target and the host's key typed into the two fields
  OwnDefaultKey,  // the host's key is the user's default key; only the target is typed
};

struct ModeRun {
  theme::Mode mode;
  const char* name;   // of the theme mode
  const char* label;  // of the run's pictures and lines
  bool stored;        // written to the theme file before the start; else a first start's default
  HomeConnect connect;
};

// What is off with a shot of the home in these colours: "" when the rail and the page have them.
std::string homeColoursOff(const Shot& shot, const viewerapp::HomeColors& want) {
  struct Probe {
    const char* what;
    int x, y;
    Color colour;
  };
  const Probe probes[] = {
      {"the rail", 20, shot.height * 2 / 3, want.railBackground},
      {"the page", shot.width - 8, shot.height - 8, want.background},
  };
  for (const Probe& p : probes) {
    const uint8_t* got = shot.at(p.x, p.y);
    if (!near(got, p.colour, 8)) {
      return std::string(p.what) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " + rgb(got);
    }
  }
  return "";
}

// A click into the field and the text typed, as a person does it: no select-all first, so a key
// field that shows a remembered key as dots must take the typed key in place of it.
void typeInto(XDisplay& display, ViewerUnderTest& viewer, std::pair<int, int> field, int y, const std::string& text) {
  display.click(viewer.window(), (field.first + field.second) / 2, y);
  std::this_thread::sleep_for(100ms);
  for (const char c : text) {
    display.type(std::string(1, c));
    std::this_thread::sleep_for(30ms);
  }
}

}  // namespace

void runHome(XDisplay& display, const Command& command) {
  PatternHost host;
  const ModeRun runs[] = {
      {theme::Mode::Nightshine, "nightshine", "nightshine", false, HomeConnect::TypedKey},
      {theme::Mode::Sunshine, "sunshine", "sunshine", true, HomeConnect::None},
      {theme::Mode::Sunrise, "sunrise", "sunrise", true, HomeConnect::None},
      // Follows this machine's appearance, which the viewer and this program read alike.
      {theme::Mode::System, "system", "system", true, HomeConnect::None},
      // A user with a default key of their own, which the host has too: the key field shows the
      // built-in key, and Connect without typing a key uses the user's default.
      {theme::Mode::Nightshine, "nightshine", "own_default_key", true, HomeConnect::OwnDefaultKey},
  };
  for (const ModeRun& run : runs) {
    ViewerUnderTest viewer(display, command.pngDir);
    if (run.stored) {
      const std::string themeFile = viewer.home().file("config/ZVN/theme.json");
      if (!base::makeDirs(base::dirName(themeFile)) ||
          !base::writeFileAtomic(themeFile, std::string(R"({"theme":")") + run.name + "\"}")) {
        failStep("write " + themeFile);
      }
    }
    if (run.connect == HomeConnect::OwnDefaultKey) {
      viewer.storeSecrets(R"({"e2ePin":")" + std::string(kHostKey) + R"("})");
    }
    display.parkPointer();  // the last run's click must not leave a control hovered
    viewer.start(command.viewer, {});
    const viewerapp::HomeColors want = viewerapp::homeColorsFor(run.mode);
    // The first frames may still be settling (fonts being built, the window taking its size):
    // the home counts as drawn when two grabs in a row are the same and show it.
    Shot shot, before;
    std::optional<Box> button;
    std::string off = "no window contents";
    const bool drawn = waitUntil(
        [&] {
          before = std::move(shot);
          shot = viewer.grab();
          if (shot.empty()) return false;
          off = homeColoursOff(shot, want);
          button = findButton(shot, want.deepAccent);
          if (!button && off.empty()) off = "no Connect button";
          return off.empty() && shot.rgba == before.rgba;
        },
        kPictureWait, 250ms);
    const std::string png = std::string("home_") + run.label + ".png";
    writePng(shot, viewer.png(png));
    if (!drawn) failStep(std::string(run.label) + ": the home is not drawn: " + off + " (see " + viewer.png(png) + ")");
    passed(std::string(run.label) + ": the home's rail and page, and the Connect button " + button->text() + " (" +
           viewer.png(png) + ")");

    if (run.connect != HomeConnect::None) {
      const bool typeKey = run.connect == HomeConnect::TypedKey;
      viewer.expectTitle("ZVN Viewer — connect to a computer");
      const int row = button->y + button->height / 2;
      const auto fields = fieldsLeftOf(shot, button->x, row, want.fieldFill);
      if (fields.size() < 2) failStep("the target and key fields are not left of the Connect button");
      // A host name, as people type one.
      const std::string target = "localhost:" + std::to_string(host.port());
      const size_t sessionsBefore = host.host().log().count(fakehost::isOutbound("consent"));
      typeInto(display, viewer, fields[1], row, target);
      if (typeKey) typeInto(display, viewer, fields[0], row, std::string(kHostKey));
      display.click(viewer.window(), button->x + button->width / 2, row);
      passed("target field " + std::to_string(fields[1].first) + ".." + std::to_string(fields[1].second) + ", key field " +
             std::to_string(fields[0].first) + ".." + std::to_string(fields[0].second) + " on row " + std::to_string(row));
      passed("typed \"" + target + (typeKey ? "\" and the key" : "\" and no key") + ", and pressed Connect");
      const auto sessions = [&] { return host.host().log().count(fakehost::isOutbound("consent")); };
      if (!waitUntil([&] { return sessions() > sessionsBefore; }, kPictureWait)) {
        failStep(std::string(run.label) + ": the viewer did not connect");
      }
      const std::string connectedPng = typeKey ? "home_connected.png" : std::string("home_connected_") + run.label + ".png";
      viewer.waitForPattern(host.pattern(), connectedPng);
      viewer.expectTitle("ZVN Viewer — " + std::string(kHostName));
    }
    viewer.closeAndExpectExit();
  }
  host.host().stop();
}

}  // namespace viewerrun
