// The rail footer as a new user meets it, with the host program found and serving: the host card's
// green dot; "Licences" opening the written page through the system opener (a recording xdg-open
// first on PATH); the update check's note, one line above the controls; the pointer resting on the theme button until its pop-over shows, and Sunshine
// picked from it; then the text-size pop-over's third "A", which makes the whole home 1.3 times as
// large. Everything is found on screen by its colours: the footer lies below its divider, a line
// across the rail in the rail highlight at a third of its strength; its controls are the clusters
// of ink on the row below: "Licences", the update check, the text-size, theme and language buttons.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "support/test_programs.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;
using viewerapp::Color;

// In px at the program's first scale of 1.
constexpr int kRailWidth = 238;
constexpr int kRailSide = 17;     // the rail's inset left and right
constexpr int kRailBottom = 20;   // its inset at the bottom
constexpr int kBelowDivider = 13;  // the divider and the space under it
constexpr int kControlGap = 6;    // columns without ink between two controls (10 dp); inside one, fewer
constexpr double kPickedScale = 1.3;
constexpr int kOneLineInk = 16;   // the ink of one line of the footer's 9 sp text is shorter

Color blend(Color under, Color over, int alpha) {
  auto mix = [&](uint8_t a, uint8_t b) { return uint8_t((int(a) * (255 - alpha) + int(b) * alpha + 127) / 255); };
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b), 255};
}

int distance(const uint8_t* p, Color c) { return std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b); }

// The divider's row: every pixel across the rail's inner width in the divider's colour.
std::optional<int> dividerRow(const Shot& shot, const viewerapp::HomeColors& colours, double scale) {
  const Color line = blend(colours.railBackground, colours.railGold, 85);
  const int x0 = int(kRailSide * scale) + 2, x1 = int((kRailWidth - kRailSide) * scale) - 2;
  for (int y = shot.height - 1; y >= shot.height / 2; --y) {
    bool all = true;
    for (int x = x0; x < x1 && all; ++x) all = near(shot.at(x, y), line, 6);
    if (all) return y;
  }
  return std::nullopt;
}

// The footer's controls: boxes of ink on the row below the divider, left to right.
std::vector<Box> footerControls(const Shot& shot, int divider, const viewerapp::HomeColors& colours, double scale) {
  const int x0 = int(kRailSide * scale), x1 = int((kRailWidth - kRailSide) * scale);
  const int y0 = divider + int(kBelowDivider * scale), y1 = shot.height - int(kRailBottom * scale);
  std::vector<Box> boxes;
  int gap = kControlGap;
  for (int x = x0; x < x1; ++x) {
    int top = -1, bottom = -1;
    for (int y = y0; y < y1; ++y) {
      if (distance(shot.at(x, y), colours.railBackground) < 60) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    if (top < 0) {
      ++gap;
      continue;
    }
    if (gap >= kControlGap || boxes.empty()) {
      boxes.push_back({x, top, 1, bottom - top + 1});
    } else {
      Box& b = boxes.back();
      const int bottomNow = std::max(b.y + b.height, bottom + 1);
      b.y = std::min(b.y, top);
      b.height = bottomNow - b.y;
      b.width = x - b.x + 1;
    }
    gap = 0;
  }
  return boxes;
}

// The box of the pixels near the colour inside `within`.
std::optional<Box> colourBox(const Shot& shot, Color colour, const Box& within, int slack) {
  int left = INT_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (int y = std::max(0, within.y); y < std::min(shot.height, within.y + within.height); ++y) {
    for (int x = std::max(0, within.x); x < std::min(shot.width, within.x + within.width); ++x) {
      if (!near(shot.at(x, y), colour, slack)) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

// The box of the pixels inside `within` that stand out from the rail's background.
std::optional<Box> inkBox(const Shot& shot, const viewerapp::HomeColors& colours, const Box& within) {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = std::max(0, within.y); y < std::min(shot.height, within.y + within.height); ++y) {
    for (int x = std::max(0, within.x); x < std::min(shot.width, within.x + within.width); ++x) {
      if (distance(shot.at(x, y), colours.railBackground) < 60) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

// "" when the rail and the page show these colours; else what is off.
std::string coloursOff(const Shot& shot, const viewerapp::HomeColors& want) {
  const uint8_t* rail = shot.at(8, shot.height / 3);
  if (!near(rail, want.railBackground, 8)) return "the rail at (8, " + std::to_string(shot.height / 3) + ") is " + rgb(rail);
  const uint8_t* page = shot.at(shot.width - 8, shot.height - 8);
  if (!near(page, want.background, 8)) return "the page's corner is " + rgb(page);
  return "";
}

// Grabs until two grabs in a row are alike and pass `ok`; the last grab.
Shot settled(ViewerUnderTest& viewer, const std::function<bool(const Shot&)>& ok, bool& passed) {
  Shot shot, before;
  passed = waitUntil(
      [&] {
        before = std::move(shot);
        shot = viewer.grab();
        return !shot.empty() && shot.rgba == before.rgba && ok(shot);
      },
      kPictureWait, 250ms);
  return shot;
}

int middleX(const Box& b) { return b.x + b.width / 2; }
int middleY(const Box& b) { return b.y + b.height / 2; }

}  // namespace

void runHomeFooter(XDisplay& display, const Command& command) {
  ViewerUnderTest viewer(display, command.pngDir);
  // A recording opener: the arguments it was started with, one a line, after their count.
  const std::string bin = viewer.home().file("bin");
  const std::string opened = viewer.home().file("xdg-open.args");
  if (!base::makeDirs(bin) ||
      !base::writeFileAtomic(bin + "/xdg-open",
                             "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" + opened + ".part'\n"
                             "mv '" + opened + ".part' '" + opened + "'\n",
                             {.mode = 0755})) {
    failStep("write " + bin + "/xdg-open");
  }
  const char* path = std::getenv("PATH");
  display.parkPointer();
  viewer.start(command.viewer, {},
               {std::string("ZVN_HOST_BINARY=") + ZVN_FAKE_HOST_PROGRAM, "ZVN_FAKE_HOST_MODE=serve",
                "ZVN_FAKE_HOST_PORT=9150", "ZVN_FAKE_HOST_LIFETIME_MS=60000",
                "PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")});

  // [SECTION] The footer of a new user's home: Nightshine, scale 1.
  const viewerapp::HomeColors night = viewerapp::homeColorsFor(theme::Mode::Nightshine);
  const Color success = viewerapp::paletteFor(theme::Mode::Nightshine)[viewerapp::Role::Success];
  std::optional<int> divider;
  std::optional<Box> dot;
  bool ok = false;
  Shot shot = settled(
      viewer,
      [&](const Shot& s) {
        divider = dividerRow(s, night, 1);
        if (!divider) return false;
        // The host card lies above the divider: its dot at the card's left.
        dot = colourBox(s, success, Box{kRailSide, *divider - 80, 60, 80}, 24);
        return dot.has_value() && dot->width >= 5;
      },
      ok);
  writePng(shot, viewer.png("footer_home.png"));
  if (!divider) failStep("no footer divider in the rail (see " + viewer.png("footer_home.png") + ")");
  if (!ok) failStep("no green dot on the footer's host card (see " + viewer.png("footer_home.png") + ")");
  passed("the footer's divider on row " + std::to_string(*divider) + ", the host card's green dot " + dot->text());

  const std::vector<Box> controls = footerControls(shot, *divider, night, 1);
  if (controls.size() < 5) {
    failStep("the footer shows " + std::to_string(controls.size()) + " controls, not five (see " +
             viewer.png("footer_home.png") + ")");
  }
  // From the left: "Licences", the update check, then (the note being empty) the text-size and
  // theme buttons; the language button's globe and code may read as one cluster or two.
  const Box licences = controls[0];
  const Box scaleButton = controls[2];
  const Box themeButton = controls[3];
  passed("\"Licences\" " + licences.text() + ", the text-size button " + scaleButton.text() + ", the theme button " +
         themeButton.text());

  // [SECTION] "Licences": the written page handed to the opener as its one argument.
  display.click(viewer.window(), middleX(licences), middleY(licences));
  std::string args;
  if (!waitUntil(
          [&] {
            auto text = base::readFile(opened);
            args = text ? *text : "";
            return !args.empty();
          },
          kMessageWait)) {
    failStep("\"Licences\" started no opener");
  }
  const std::string wantEnd = "/ZVN/third-party-licenses.html\n";
  const size_t firstLine = args.find('\n');
  const std::string page = args.substr(firstLine + 1, args.size() - firstLine - 2);
  if (args.substr(0, firstLine) != "1" || args.size() < wantEnd.size() ||
      args.compare(args.size() - wantEnd.size(), wantEnd.size(), wantEnd) != 0 ||
      page.rfind(viewer.home().path(), 0) != 0) {
    failStep("the opener was started with: " + args);
  }
  auto html = base::readFile(page);
  if (!html || html->find("<html") == std::string::npos) failStep("the opened page " + page + " is no licences page");
  passed("\"Licences\" opened " + page + " (" + std::to_string(html->size()) + " bytes)");

  // [SECTION] The update check: its note (this build checks for no updates, and says so in a
  // sentence) on a line of its own above the controls, not squeezed between them; the controls
  // stay where they are, what lies above them makes room.
  int rowTop = INT_MAX;
  for (const Box& control : controls) rowTop = std::min(rowTop, control.y);
  display.click(viewer.window(), middleX(controls[1]), middleY(controls[1]));
  std::optional<Box> note;
  std::optional<int> dividerNow;
  shot = settled(
      viewer,
      [&](const Shot& s) {
        dividerNow = dividerRow(s, night, 1);
        if (!dividerNow || *dividerNow >= *divider) return false;
        // Short of the row by 6 px: the pressed update button's shade reaches 4 px above its ink.
        const Box between{kRailSide, *dividerNow + 2, kRailWidth - 2 * kRailSide, rowTop - 6 - (*dividerNow + 2)};
        note = inkBox(s, night, between);
        return note && note->x + note->width > scaleButton.x;  // the sentence, not "checking…"
      },
      ok);
  writePng(shot, viewer.png("footer_update_note.png"));
  if (!ok) failStep("no update note above the footer's controls (see " + viewer.png("footer_update_note.png") + ")");
  if (note->height > kOneLineInk) {
    failStep("the update note takes " + note->text() + ", more than one line (see " +
             viewer.png("footer_update_note.png") + ")");
  }
  const std::optional<Box> licencesNow = inkBox(shot, night, Box{licences.x - 2, rowTop - 2, licences.width + 4, 30});
  if (!licencesNow || licencesNow->y != licences.y) failStep("the footer's controls moved when the note came");
  passed("the update note is one line above the controls: " + note->text() + ", the divider up to row " +
         std::to_string(*dividerNow));

  // [SECTION] The theme pop-over by hover alone, and Sunshine picked from it.
  display.parkPointer();
  std::this_thread::sleep_for(1200ms);  // the licences button's linger and shade are gone
  // Resting on the theme button: moved there and left there, as a person waits for a tooltip.
  display.moveTo(viewer.window(), middleX(themeButton), middleY(themeButton));
  const Box above{themeButton.x - 60, *divider - 200, themeButton.width + 120, 200};
  std::optional<Box> selected;
  shot = settled(
      viewer,
      [&](const Shot& s) {
        selected = colourBox(s, viewerapp::kBrandYellow, above, 4);
        return selected.has_value();
      },
      ok);
  writePng(shot, viewer.png("footer_theme_popover.png"));
  if (!ok) failStep("no theme pop-over after resting on the theme button (see " + viewer.png("footer_theme_popover.png") + ")");
  passed("the theme pop-over shows, Nightshine selected " + selected->text());
  // Sunshine is the chip under Nightshine's, 4 dp further down.
  display.click(viewer.window(), middleX(*selected), selected->y + selected->height + 4 + selected->height / 2);
  const viewerapp::HomeColors sun = viewerapp::homeColorsFor(theme::Mode::Sunshine);
  std::string off;
  shot = settled(
      viewer,
      [&](const Shot& s) {
        off = coloursOff(s, sun);
        return off.empty();
      },
      ok);
  writePng(shot, viewer.png("footer_sunshine.png"));
  if (!ok) failStep("not in Sunshine's colours: " + off + " (see " + viewer.png("footer_sunshine.png") + ")");
  passed("Sunshine picked: the rail and the page in its colours");

  // [SECTION] The text-size pop-over's 1.3: the Connect button grows by as much.
  display.parkPointer();
  std::this_thread::sleep_for(1200ms);
  std::optional<Box> connectBefore;
  shot = settled(
      viewer,
      [&](const Shot& s) {
        connectBefore = findButton(s, sun.deepAccent);
        return connectBefore.has_value();
      },
      ok);
  if (!ok) failStep("no Connect button in Sunshine");
  display.click(viewer.window(), middleX(scaleButton), middleY(scaleButton));
  const Box overScale{scaleButton.x - 80, *divider - 300, scaleButton.width + 160, 300};
  std::optional<Box> autoChip;
  shot = settled(
      viewer,
      [&](const Shot& s) {
        autoChip = colourBox(s, viewerapp::kBrandYellow, overScale, 4);
        return autoChip.has_value();
      },
      ok);
  writePng(shot, viewer.png("footer_scale_popover.png"));
  if (!ok) failStep("the text-size button opened no pop-over (see " + viewer.png("footer_scale_popover.png") + ")");
  // Under "Auto" come the five "A"s: the runs of rows with ink in the chips' columns.
  std::vector<std::pair<int, int>> letters;
  int emptyRows = 0;
  for (int y = autoChip->y + autoChip->height + 1; y < scaleButton.y - 4; ++y) {
    bool ink = false;
    for (int x = autoChip->x + 2; x < autoChip->x + autoChip->width - 2 && !ink; ++x) {
      ink = distance(shot.at(x, y), sun.railPanel) >= 90;
    }
    if (!ink) {
      ++emptyRows;
      continue;
    }
    if (letters.empty() || emptyRows >= 3) letters.emplace_back(y, y);
    letters.back().second = y;
    emptyRows = 0;
  }
  if (letters.size() < 3) {
    failStep("under \"Auto\" " + std::to_string(letters.size()) + " letters, not five (see " +
             viewer.png("footer_scale_popover.png") + ")");
  }
  const int letterY = (letters[2].first + letters[2].second) / 2;
  display.click(viewer.window(), middleX(*autoChip), letterY);
  passed("the third \"A\" clicked at (" + std::to_string(middleX(*autoChip)) + ", " + std::to_string(letterY) + ")");
  std::optional<Box> connectAfter;
  const int wantHeight = int(connectBefore->height * kPickedScale + 0.5);
  const int wantWidth = int(connectBefore->width * kPickedScale + 0.5);
  shot = settled(
      viewer,
      [&](const Shot& s) {
        connectAfter = findButton(s, sun.deepAccent);
        return connectAfter.has_value() && std::abs(connectAfter->height - wantHeight) <= 1;
      },
      ok);
  writePng(shot, viewer.png("footer_scaled.png"));
  if (!ok || std::abs(connectAfter->width - wantWidth) > 1) {
    failStep("the Connect button " + connectBefore->text() + " became " + (connectAfter ? connectAfter->text() : "none") +
             ", not 1.3 times as large (see " + viewer.png("footer_scaled.png") + ")");
  }
  passed("the Connect button " + connectBefore->text() + " grew to " + connectAfter->text());
  viewer.closeAndExpectExit();
}

}  // namespace viewerrun
