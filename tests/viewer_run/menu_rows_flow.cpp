// Every row of the viewer's two menus pressed from outside with the pointer left still where it
// pressed, so that nothing but the press itself can wake the window: the result must show without
// any further input. The Files tab's row menu over a remote file and a remote folder ("Copy path",
// "Rename", "Delete", "Download", "Open"), then the window menu of the top bar ("Maximize",
// "Restore", "Minimize", "Close"), under a window manager (openbox) that acts on the window's
// wishes; and Escape with the window menu open, which the host receives while the menu stays.
// Places come from the same tab laid out headless, and the window menu's rows from their text on
// the screen.
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "base/files.h"
#include "fakehost/message_log.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/files_run.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/files/files.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr auto kListingSettle = 1s;  // a listing that came, drawn
constexpr int kScrimDrop = 12;       // the scrim darkens a spot by at least this (sum of channels)
constexpr int kFreeBarFromRight = 60;  // a point of the top bar right of every chip
constexpr int kMenuBand = 118;         // px left of the window's right edge inside any menu row
constexpr int kMenuDepth = 160;        // px below the press that the three rows take at most
constexpr size_t kMostFileBytes = 1 << 20;

const std::string kNotes = "notes kept on the host\n";

int brightness(const Shot& shot, gx::Point at) {
  if (shot.empty() || at.x >= shot.width || at.y >= shot.height) return -1;
  const uint8_t* p = shot.at(at.x, at.y);
  return p[0] + p[1] + p[2];
}

// The spot of the window a dialog's scrim covers and nothing else draws on: just inside the
// lower left corner of the tab.
gx::Point scrimSpot(const Shot& shot, gx::Point origin) { return {origin.x + 3, shot.height - 40}; }

void expectScrim(ViewerUnderTest& viewer, gx::Point spot, int plain, bool shown, const std::string& what,
                 const std::string& pngName) {
  Shot seen;
  const bool ok = waitUntil(
      [&] {
        seen = viewer.grab();
        const int now = brightness(seen, spot);
        return now >= 0 && (shown ? now + kScrimDrop < plain : std::abs(now - plain) < kScrimDrop);
      },
      kMessageWait, 200ms);
  writePng(seen, viewer.png(pngName));
  if (!ok) failStep(what + " (see " + viewer.png(pngName) + ")");
  passed(what + " (" + viewer.png(pngName) + ")");
}

class MenuRun {
 public:
  MenuRun(XDisplay& display, ViewerUnderTest& viewer, HeadlessTab& tab, FilesRun& files, gx::Point origin)
      : display_(display), viewer_(viewer), tab_(tab), files_(files), origin_(origin) {}

  // The row menu of the remote pane, opened by a secondary click on the row `name` (in the window
  // and in the headless tab alike).
  void openRowMenu(const std::string& name) {
    const gx::Point at = files_.row(true, name);
    display_.click(viewer_.window(), at.x, at.y, 3);
    tab_.clickAt(gx::PointF(at - origin_), gx::kButtonSecondary);
    if (!tab_.view().rowMenuOpen) failStep("the headless pane opened no row menu on \"" + name + "\"");
  }
  // Presses the menu's row and leaves the pointer there.
  void pressRow(gx::Clickable& row, const std::string& what) {
    const gx::RectF r = tab_.area(&row);
    if (r.empty()) failStep("the headless row menu has no \"" + what + "\"");
    const gx::Point at{origin_.x + int(middle(r).x), origin_.y + int(middle(r).y)};
    display_.click(viewer_.window(), at.x, at.y);
    tab_.click(&row);
  }
  // Closes the dialog the headless tab shows too by its button `cancel`, once the window's check
  // is done.
  void cancelDialog(gx::Clickable& cancel, const std::string& what) {
    const gx::RectF r = tab_.area(&cancel);
    if (r.empty()) failStep("the headless dialog has no " + what);
    display_.click(viewer_.window(), origin_.x + int(middle(r).x), origin_.y + int(middle(r).y));
    tab_.click(&cancel);
  }

 private:
  XDisplay& display_;
  ViewerUnderTest& viewer_;
  HeadlessTab& tab_;
  FilesRun& files_;
  gx::Point origin_;
};

// The window menu opened at a point of the free top bar: the middle of each of its three rows,
// read from their text once it shows.
std::vector<int> openWindowMenu(XDisplay& display, ViewerUnderTest& viewer, const std::string& pngName) {
  const Shot before = viewer.grab();
  const gx::Point press{before.width - kFreeBarFromRight, 16};
  const Box band{before.width - kMenuBand, press.y, kMenuBand - 4, kMenuDepth};
  const viewerapp::Color ink = viewerapp::palette[viewerapp::Role::Text];
  display.click(viewer.window(), press.x, press.y, 3);
  Shot shot;
  std::vector<std::pair<int, int>> lines;
  const bool shown = waitUntil(
      [&] {
        shot = viewer.grab();
        lines = shot.empty() ? decltype(lines){} : inkLines(shot, ink, band);
        // The card opens at the press: its first row's text a few pixels below it.
        return lines.size() >= 3 && lines[0].first < press.y + 24;
      },
      kMessageWait, 200ms);
  writePng(shot, viewer.png(pngName));
  if (!shown) failStep("the window menu did not open at the top bar (see " + viewer.png(pngName) + ")");
  std::vector<int> rows;
  for (size_t i = 0; i < 3; ++i) rows.push_back((lines[i].first + lines[i].second) / 2);
  passed("the window menu shows its rows at y " + std::to_string(rows[0]) + ", " + std::to_string(rows[1]) + ", " +
         std::to_string(rows[2]) + " (" + viewer.png(pngName) + ")");
  return rows;
}

}  // namespace

void runMenuRows(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  testsupport::TempDir share;
  if (!base::writeFileAtomic(share.file("notes.txt"), kNotes) || !base::makeDirs(share.file("docs")) ||
      !base::writeFileAtomic(share.file("docs/inside.txt"), "inside\n")) {
    failStep("make the host's folder");
  }
  WindowManager manager(display);
  PatternHost host({}, std::string(kHostKey), /*relayTunnels=*/false, {}, share.path());
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  viewer.waitForPattern(host.pattern(), "viewer_run_menus_connected.png");

  // [SECTION] The Files tab's row menu
  const Shot shown = viewer.grab();
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin =
      tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_menus_placed.png"));
  HeadlessTab tab({shown.width - origin.x, shown.height - origin.y}, host.pattern().width(), host.pattern().height(),
                  {}, TabFiles::Panes);
  FilesRun files(display, viewer, tab, origin);
  MenuRun menu(display, viewer, tab, files, origin);
  viewerapp::ui& view = tab.view();
  const gx::RectF filesButton = tab.area(&view.fileTabBtn);
  if (filesButton.empty()) failStep("the headless rail draws no Files button");
  files.click(files.at(middle(filesButton)));
  tab.click(&view.fileTabBtn);
  // The headless tab's local pane shows a folder of its own: its "Download" must not find the
  // file the window's download may already have written there and ask whether to replace it.
  testsupport::TempDir headlessLocal;
  tab.showLocal(headlessLocal.path());
  tab.showRemote("", {wire::DirEntry{.Name = "/", .IsDir = true}});
  std::this_thread::sleep_for(kListingSettle);
  files.doubleClick(files.row(true, "/"));
  tab.app().files().remoteBrowse("/", "");
  tab.showRemote("/", entriesOf(share.path()));
  const auto listed = [](const std::string& path) {
    return [path](const fakehost::LogEntry& e) {
      return fakehost::isOutbound("fs-listing")(e) && e.msg && e.msg->Path == path;
    };
  };
  if (!host.host().log().waitFor(listed("/"), kMessageWait)) failStep("the double click on \"/\" listed no \"/\"");
  std::this_thread::sleep_for(kListingSettle);  // the listing drawn
  files.shot("viewer_run_menus_files.png");

  // The file picked, its menu opened by a secondary click.
  files.click(files.row(true, "notes.txt"));
  tab.clickAt(gx::PointF(files.row(true, "notes.txt") - origin), gx::kButtonPrimary);
  const gx::Point spot = scrimSpot(shown, origin);
  const int plain = brightness(viewer.grab(), spot);

  menu.openRowMenu("notes.txt");
  menu.pressRow(view.rmCopy, "Copy path");
  std::optional<std::string> copied;
  if (!waitUntil([&] { return (copied = display.clipboardText(1s)) == "/notes.txt"; }, kMessageWait, 200ms)) {
    failStep("\"Copy path\" with the pointer still: the clipboard holds " + (copied ? "\"" + *copied + "\"" : "nothing"));
  }
  passed("\"Copy path\" with the pointer still put \"/notes.txt\" on the clipboard");

  menu.openRowMenu("notes.txt");
  menu.pressRow(view.rmRename, "Rename");
  expectScrim(viewer, spot, plain, true, "\"Rename\" with the pointer still opens its dialog",
              "viewer_run_menus_rename.png");
  menu.cancelDialog(view.textCancelBtn, "Cancel");
  expectScrim(viewer, spot, plain, false, "the rename dialog's Cancel closes it", "viewer_run_menus_renamed.png");

  menu.openRowMenu("notes.txt");
  menu.pressRow(view.rmDelete, "Delete");
  expectScrim(viewer, spot, plain, true, "\"Delete\" with the pointer still asks to confirm",
              "viewer_run_menus_delete.png");
  menu.cancelDialog(view.delCancelBtn, "Cancel");
  expectScrim(viewer, spot, plain, false, "the delete confirmation's Cancel closes it", "viewer_run_menus_kept.png");
  if (!base::exists(share.file("notes.txt"))) failStep("the canceled delete deleted the host's file");

  menu.openRowMenu("notes.txt");
  menu.pressRow(view.rmXfer, "Download");
  const std::string arrived = viewer.home().file("notes.txt");
  if (!waitUntil([&] { return base::readFile(arrived, kMostFileBytes).value_or("") == kNotes; }, kMessageWait, 200ms)) {
    failStep("\"Download\" with the pointer still: " + arrived + " never held the host's file");
  }
  passed("\"Download\" with the pointer still brought the file to " + arrived);

  // The folder: picked, its menu's "Open" browses into it.
  files.click(files.row(true, "docs"));
  tab.clickAt(gx::PointF(files.row(true, "docs") - origin), gx::kButtonPrimary);
  menu.openRowMenu("docs");
  menu.pressRow(view.rmOpen, "Open");
  if (!host.host().log().waitFor(listed("/docs"), kMessageWait)) {
    failStep("\"Open\" on the folder with the pointer still: the host listed no \"/docs\"");
  }
  passed("\"Open\" on the folder with the pointer still browsed into \"/docs\"");
  const gx::RectF screenButton = tab.area(&view.screenTabBtn);
  if (screenButton.empty()) failStep("the headless rail draws no Screen button");
  files.click(files.at(middle(screenButton)));
  display.parkPointer();

  // [SECTION] The window menu
  // The middle row is "Maximize" or, on a window that opened maximised, "Restore": pressed twice,
  // the window changes its size and gets it back.
  std::vector<int> rows = openWindowMenu(display, viewer, "viewer_run_menus_window_menu.png");
  const WindowPlace screen = display.screen();
  const WindowPlace first = *display.placeOf(viewer.window());
  const bool startedFull = first.width == screen.width && first.height == screen.height;
  const std::string middleRow = startedFull ? "\"Restore\"" : "\"Maximize\"";
  display.click(viewer.window(), first.width - kMenuBand / 2, rows[1]);
  const WindowPlace second =
      viewer.waitForPlace(middleRow + " with the pointer still changes the window's size", [&](const WindowPlace& p) {
        return startedFull ? p.width < screen.width : p.width == screen.width && p.height == screen.height;
      });
  display.parkPointer();
  rows = openWindowMenu(display, viewer, "viewer_run_menus_window_menu_again.png");
  display.click(viewer.window(), second.width - kMenuBand / 2, rows[1]);
  viewer.waitForPlace("the middle row again with the pointer still gives the window its first size back",
                      [&](const WindowPlace& p) {
                        return std::abs(p.width - first.width) <= 2 && std::abs(p.height - first.height) <= 2;
                      });
  display.parkPointer();

  // Escape with the menu open is the remote machine's key: the picture, given the keyboard by a
  // press on it, sends it to the host, and the menu stays open with its three rows where they were.
  const int width = display.placeOf(viewer.window())->width;
  {
    const Box picture = viewer.waitForPattern(host.pattern(), "viewer_run_menus_back_on_picture.png");
    display.click(viewer.window(), picture.x + picture.width / 2, picture.y + picture.height / 2);
    display.parkPointer();
    rows = openWindowMenu(display, viewer, "viewer_run_menus_window_menu_escape.png");
    const auto escaped = [](const fakehost::LogEntry& e) {
      return fakehost::isInbound("key")(e) && e.msg && e.msg->Code == "Escape" && e.msg->Down;
    };
    display.focus(viewer.window());
    display.chord({XK_Escape});
    if (!host.host().log().waitFor(escaped, kMessageWait)) {
      failStep("Escape with the window menu open never reached the host");
    }
    std::this_thread::sleep_for(kListingSettle);  // the frame that read the key drawn
    const Shot shot = viewer.grab();
    const std::string png = viewer.png("viewer_run_menus_window_menu_escaped.png");
    writePng(shot, png);
    const Box band{width - kMenuBand, 16, kMenuBand - 4, kMenuDepth};
    const std::vector<std::pair<int, int>> lines =
        shot.empty() ? std::vector<std::pair<int, int>>{} : inkLines(shot, viewerapp::palette[viewerapp::Role::Text], band);
    bool same = lines.size() >= 3;
    for (size_t i = 0; same && i < 3; ++i) same = std::abs((lines[i].first + lines[i].second) / 2 - rows[i]) <= 2;
    if (!same) failStep("Escape closed or moved the window menu (see " + png + ")");
    passed("Escape reached the host and left the window menu open (" + png + ")");
    display.parkPointer();
  }

  rows = openWindowMenu(display, viewer, "viewer_run_menus_window_menu_restored.png");
  display.click(viewer.window(), width - kMenuBand / 2, rows[0]);
  if (!waitUntil([&] { return !display.viewable(viewer.window()); }, kMessageWait, 200ms)) {
    failStep("\"Minimize\" with the pointer still left the window on the screen");
  }
  passed("\"Minimize\" with the pointer still took the window off the screen");
  display.activate(viewer.window());
  if (!waitUntil([&] { return display.viewable(viewer.window()); }, kMessageWait, 200ms)) {
    failStep("the minimised window did not come back when asked");
  }
  display.parkPointer();

  rows = openWindowMenu(display, viewer, "viewer_run_menus_window_menu_last.png");
  display.click(viewer.window(), width - kMenuBand / 2, rows[2]);
  viewer.expectExit("\"Close\" with the pointer still");
  host.host().stop();
}

}  // namespace viewerrun
