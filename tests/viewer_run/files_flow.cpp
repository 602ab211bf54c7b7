// The Files tab used as a person uses it, against the fake host's real folder: a local row dragged
// onto the remote pane arrives in the host's folder; a remote row dragged onto a local folder row
// arrives in that folder; a remote row picked by type-ahead, copied with Ctrl+C and pasted with
// Ctrl+V in the local pane is downloaded there; the same paste again meets its own file and
// "Keep both" saves it beside it; a local row cut with Ctrl+X and pasted in the remote pane moves
// once "Move" is pressed. Then a file manager's drops (XDND, text/uri-list): two files on the
// remote pane land in its open folder, two on the remote picture in the folder the host names
// there. Every file is compared with its source by SHA-256.
//
// Places come from the same tab laid out headless at the window's size, over the same folders;
// the prompts' buttons are found by their accent on the screen.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>

#include "base/files.h"
#include "fakehost/message_log.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/files_run.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "tests/viewer_run/xdnd_source.h"
#include "theme/mode.h"
#include "viewerapp/files/checksum.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "wire/msg.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kArrivalWait = std::chrono::seconds(30);  // a transfer of a few hundred KB on loopback
constexpr auto kDropWait = std::chrono::seconds(10);     // the target's answers to the drag source
constexpr auto kListingSettle = 1s;                      // a listing that came, drawn
constexpr size_t kMostFileBytes = 1 << 20;

std::string sha256Of(const std::string& bytes) {
  viewerapp::sha256Stream sum;
  sum.add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return sum.hex();
}

// Bytes that repeat nowhere near a block, different for each seed.
std::string fileBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2 + 1;  // odd and distinct for each seed
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x & 0xFF);
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  if (!base::makeDirs(base::dirName(path)) || !base::writeFileAtomic(path, bytes)) failStep("write " + path);
}

// Waits until `path` holds `bytes`; the run fails naming what it holds.
void expectArrived(ViewerUnderTest& viewer, const std::string& path, const std::string& bytes, const std::string& how) {
  const std::string want = sha256Of(bytes);
  const auto holds = [&] { return base::readFile(path, kMostFileBytes + 1).value_or(""); };
  if (!waitUntil([&] { return holds() == bytes; }, kArrivalWait, 200ms)) {
    const std::string png = viewer.png("viewer_run_files_missing_" + base::baseName(path) + ".png");
    writePng(viewer.grab(), png);
    failStep(how + ": " + path + " holds " + std::to_string(holds().size()) + " bytes, SHA-256 " + sha256Of(holds()) +
             ", not " + std::to_string(bytes.size()) + " bytes, " + want + " (see " + png + ")");
  }
  passed(how + ": " + path + ", SHA-256 " + want);
}

}  // namespace

void runFiles(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  testsupport::TempDir share;
  const std::string report = fileBytes(300 << 10, 11);
  writeFile(share.file("report.bin"), report);
  if (!base::makeDirs(share.file("dropped"))) failStep("make the host's drop folder");
  PatternHost host({}, std::string(kHostKey), /*relayTunnels=*/false, {}, share.path(), "/dropped");

  ViewerUnderTest viewer(display, command.pngDir);
  const std::string upload = fileBytes(200 << 10, 23);
  writeFile(viewer.home().file("upload.bin"), upload);
  const std::string moveme = fileBytes(100 << 10, 37);
  writeFile(viewer.home().file("moveme.bin"), moveme);
  if (!base::makeDirs(viewer.home().file("incoming"))) failStep("make the local folder row's folder");
  // What the file manager drags: files outside the panes' folders.
  testsupport::TempDir desktop;
  std::vector<std::pair<std::string, std::string>> dragged;  // path, bytes
  for (const char* name : {"picture-one.txt", "picture-two.txt", "pane one.txt", "pane-two.txt", "local-pane.txt"}) {
    dragged.emplace_back(desktop.file(name), fileBytes(40 << 10, uint32_t(dragged.size() + 101)));
    writeFile(dragged.back().first, dragged.back().second);
  }

  display.parkPointer();
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  const Box picture = viewer.waitForPattern(host.pattern(), "viewer_run_files_connected.png");

  // Places come from the same tab laid out headless, put onto the window by the yellow Screen
  // button, then switched to the Files tab in both.
  const Shot shown = viewer.grab();
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin =
      tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_files_placed.png"));
  HeadlessTab tab({shown.width - origin.x, shown.height - origin.y}, host.pattern().width(), host.pattern().height(),
                  {}, TabFiles::Panes);
  FilesRun run(display, viewer, tab, origin);
  viewerapp::ui& view = tab.view();
  const gx::RectF filesButton = tab.area(&view.fileTabBtn);
  if (filesButton.empty()) failStep("the headless rail draws no Files button");
  run.click(run.at(middle(filesButton)));
  tab.click(&view.fileTabBtn);
  tab.showLocal(viewer.home().path());
  // A POSIX host's first listing is its one drive, "/"; a double click opens it.
  tab.showRemote("", {wire::DirEntry{.Name = "/", .IsDir = true}});
  std::this_thread::sleep_for(kListingSettle);
  run.doubleClick(run.row(true, "/"));
  // The headless pane is shown the folder as its answer: the path row then matches the window's.
  tab.app().files().remoteBrowse("/", "");
  tab.showRemote("/", entriesOf(share.path()));
  const auto listedRoot = [](const fakehost::LogEntry& e) {
    return fakehost::isOutbound("fs-listing")(e) && e.msg && e.msg->Path == "/";
  };
  if (!host.host().log().waitFor(listedRoot, kMessageWait)) failStep("the double click on \"/\" listed no \"/\"");
  std::this_thread::sleep_for(kListingSettle);  // the listing drawn
  run.shot("viewer_run_files_tab.png");

  // A local row onto the remote pane: it goes to the pane's open folder.
  const size_t rootListings = host.host().log().count(listedRoot);
  run.dragRow(run.row(false, "upload.bin"), run.belowRows(true));
  expectArrived(viewer, share.file("upload.bin"), upload, "the local row dragged onto the remote pane");
  // The finished upload lists the folder again: the next drag starts on that listing's rows,
  // drawn, not while it lands (on a loaded machine a drag pressed then came to nothing).
  if (!waitUntil([&] { return host.host().log().count(listedRoot) > rootListings; }, kMessageWait, 100ms)) {
    failStep("the finished upload did not list \"/\" again");
  }
  std::this_thread::sleep_for(kListingSettle);
  tab.showRemote("/", entriesOf(share.path()));

  // A remote row onto a local folder row: it goes into that folder.
  run.dragRow(run.row(true, "report.bin"), run.row(false, "incoming"));
  expectArrived(viewer, viewer.home().file("incoming/report.bin"), report,
                "the remote row dragged onto a local folder row");

  // Keys: a click on the folder row gives the remote pane the keyboard; "re" picks report.bin by
  // type-ahead; Ctrl+C copies it, and Ctrl+V in the local pane (given the keyboard by a click on
  // its folder row) downloads it into the local pane's folder.
  run.click(run.row(true, "dropped"));
  display.type("re");
  display.chord({XK_Control_L, XK_c});
  run.click(run.row(false, "incoming"));
  display.chord({XK_Control_L, XK_v});
  display.parkPointer();
  expectArrived(viewer, viewer.home().file("report.bin"), report,
                "type-ahead, Ctrl+C in the remote pane, Ctrl+V in the local");

  // The same paste again meets the file it brought: the prompt's "Keep both" (its accent button)
  // downloads it beside that one under a free name.
  run.click(run.row(false, "incoming"));
  display.chord({XK_Control_L, XK_v});
  display.parkPointer();
  run.clickDialogButton("the name clash prompt's \"Keep both\"", "viewer_run_files_clash.png");
  expectArrived(viewer, viewer.home().file("report (1).bin"), report, "the clash answered with \"Keep both\"");
  if (base::readFile(viewer.home().file("report.bin"), kMostFileBytes + 1).value_or("") != report) {
    failStep("\"Keep both\" changed the file that was already there");
  }

  // A cut and paste is a move once confirmed: Ctrl+X on a local row, Ctrl+V in the remote pane,
  // the prompt's "Move"; the file arrives on the host and leaves this computer.
  tab.showLocal(viewer.home().path());
  run.click(run.row(false, "moveme.bin"));
  display.chord({XK_Control_L, XK_x});
  run.click(run.row(true, "dropped"));
  display.chord({XK_Control_L, XK_v});
  display.parkPointer();
  run.clickDialogButton("the move prompt's \"Move\"", "viewer_run_files_move.png");
  expectArrived(viewer, share.file("moveme.bin"), moveme, "the cut and paste confirmed as a move");
  if (!waitUntil([&] { return !fs::exists(viewer.home().file("moveme.bin")); }, kArrivalWait, 200ms)) {
    failStep("the moved file is still on this computer: " + viewer.home().file("moveme.bin"));
  }
  passed("the moved file left this computer");
  tab.showRemote("/", entriesOf(share.path()));

  // Where a drop lands matters: one on the local pane is sent nowhere (looked for below, once
  // the remote pane's drop has come through the same link).
  const gx::Point localDrop = run.belowRows(false);
  const auto onLocal = dropFiles(viewer.window(), localDrop.x, localDrop.y, {dragged[4].first}, kDropWait);
  if (!onLocal) failStep("drop a file on the local pane: " + onLocal.error().text());

  // Two files from the file manager on the remote pane: its open folder.
  const gx::Point paneDrop = run.belowRows(true);
  const auto onPane =
      dropFiles(viewer.window(), paneDrop.x, paneDrop.y, {dragged[2].first, dragged[3].first}, kDropWait);
  if (!onPane) failStep("drop two files on the remote pane: " + onPane.error().text());
  for (int i = 2; i < 4; ++i) {
    const auto& [path, bytes] = dragged[size_t(i)];
    expectArrived(viewer, share.file(base::baseName(path)), bytes, "dropped on the remote pane");
  }
  run.shot("viewer_run_files_pane_drop.png");
  for (const auto& item : fs::recursive_directory_iterator(share.path())) {
    if (item.path().filename() == "local-pane.txt") {
      failStep("the file dropped on the local pane was sent: " + item.path().string());
    }
  }
  passed("the file dropped on the local pane was not sent");

  // Back on the picture: two files dropped there go to the folder the host names under it.
  const gx::RectF screenButton = tab.area(&view.screenTabBtn);
  if (screenButton.empty()) failStep("the headless rail draws no Screen button");
  run.click(run.at(middle(screenButton)));
  display.parkPointer();
  viewer.waitForPattern(host.pattern(), "viewer_run_files_picture.png");
  const auto dropped = dropFiles(viewer.window(), picture.x + picture.width / 2, picture.y + picture.height / 2,
                                 {dragged[0].first, dragged[1].first}, kDropWait);
  if (!dropped) failStep("drop two files on the picture: " + dropped.error().text());
  for (int i = 0; i < 2; ++i) {
    const auto& [path, bytes] = dragged[size_t(i)];
    expectArrived(viewer, share.file("dropped/" + base::baseName(path)), bytes, "dropped on the picture");
  }

  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
