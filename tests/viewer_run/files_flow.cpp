// The Files tab used as a person uses it, against the fake host's real folder: two files dropped
// from a file manager (XDND, text/uri-list) on the remote picture land in the folder the host
// names under that point; on the Files tab a local row dragged onto the remote pane arrives in the
// host's folder, a remote row dragged onto a local folder row arrives in that folder, two files
// dropped from the file manager on the remote pane land in its open folder, and a remote row
// picked by type-ahead, copied with Ctrl+C and pasted with Ctrl+V in the local pane is downloaded
// there. Every file is compared with its source by SHA-256.
//
// Places come from the same tab laid out headless at the window's size, over the same folders.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/xdnd_source.h"
#include "theme/mode.h"
#include "viewerapp/files/checksum.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/ui.h"
#include "wire/msg.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kArrivalWait = std::chrono::seconds(30);  // a transfer of a few hundred KB on loopback
constexpr auto kDropWait = std::chrono::seconds(10);     // the target's answers to the drag source
constexpr auto kListingSettle = 1500ms;                  // the panes' listings after the tab opens
constexpr size_t kMostFileBytes = 1 << 20;

std::string sha256Of(const std::string& bytes) {
  viewerapp::sha256Stream sum;
  sum.add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return sum.hex();
}

// Bytes that repeat nowhere near a block, different for each seed.
std::string fileBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed | 1;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x & 0xFF);
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  if (!base::makeDirs(base::dirName(path)) || !base::writeFileAtomic(path, bytes)) failStep("write " + path);
}

// A folder's entries as the host lists them (hidden names left out, as the panes leave them).
std::vector<wire::DirEntry> entriesOf(const std::string& folder) {
  std::vector<wire::DirEntry> out;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    wire::DirEntry entry;
    entry.Name = item.path().filename().string();
    entry.IsDir = item.is_directory(error);
    entry.Size = entry.IsDir ? 0 : int64_t(item.file_size(error));
    entry.Hidden = !entry.Name.empty() && entry.Name[0] == '.';
    out.push_back(entry);
  }
  return out;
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

class FilesRun {
 public:
  FilesRun(XDisplay& display, ViewerUnderTest& viewer, HeadlessTab& tab, gx::Point origin)
      : display_(display), viewer_(viewer), tab_(tab), origin_(origin) {}

  // Where row `name` of a pane lies in the window: the middle of its drag source, headless.
  gx::Point row(bool remote, const std::string& name) {
    viewerapp::ui& view = tab_.view();
    const auto& rows = remote ? view.remoteVis.out : view.localVis.out;
    auto& drags = remote ? view.remoteDND.drags : view.localDND.drags;
    for (size_t i = 0; i < rows.size() && i < drags.size(); ++i) {
      if (rows[i].Name != name) continue;
      const gx::RectF r = tab_.area(&drags[i]);
      if (r.empty()) break;
      return at(middle(r));
    }
    failStep(std::string("the headless ") + (remote ? "remote" : "local") + " pane draws no row \"" + name + "\"");
  }
  // A point of a pane below its rows, where only the pane itself takes a drop.
  gx::Point belowRows(bool remote) {
    viewerapp::ui& view = tab_.view();
    const gx::RectF pane = tab_.area((remote ? view.remoteDND : view.localDND).menuTag.tag());
    if (pane.empty()) failStep("the headless tab draws no file pane");
    return at({(pane.min.x + pane.max.x) / 2, pane.max.y - 24});
  }
  gx::Point at(gx::PointF p) const { return {origin_.x + int(p.x), origin_.y + int(p.y)}; }

  void dragRow(gx::Point from, gx::Point to) {
    display_.press(viewer_.window(), from.x, from.y);
    display_.glideTo(viewer_.window(), to.x, to.y);
    display_.release();
    display_.parkPointer();
  }
  void click(gx::Point p) {
    display_.click(viewer_.window(), p.x, p.y);
    // Two clicks on one row in a row must not make a double click.
    std::this_thread::sleep_for(600ms);
  }
  void shot(const std::string& name) { writePng(viewer_.grab(), viewer_.png(name)); }

 private:
  XDisplay& display_;
  ViewerUnderTest& viewer_;
  HeadlessTab& tab_;
  gx::Point origin_;
};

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
  if (!base::makeDirs(viewer.home().file("incoming"))) failStep("make the local folder row's folder");
  // What the file manager drags: files outside the panes' folders.
  testsupport::TempDir desktop;
  std::vector<std::pair<std::string, std::string>> dragged;  // path, bytes
  for (const char* name : {"picture-one.txt", "picture-two.txt", "pane one.txt", "pane-two.txt"}) {
    dragged.emplace_back(desktop.file(name), fileBytes(40 << 10, uint32_t(dragged.size() + 101)));
    writeFile(dragged.back().first, dragged.back().second);
  }

  display.parkPointer();
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  const Box picture = viewer.waitForPattern(host.pattern(), "viewer_run_files_connected.png");

  // Two files dropped on the picture go to the folder the host names there.
  const auto dropped = dropFiles(viewer.window(), picture.x + picture.width / 2, picture.y + picture.height / 2,
                                 {dragged[0].first, dragged[1].first}, kDropWait);
  if (!dropped) failStep("drop two files on the picture: " + dropped.error().text());
  passed("the window took two files dropped on the picture");
  for (int i = 0; i < 2; ++i) {
    const auto& [path, bytes] = dragged[size_t(i)];
    expectArrived(viewer, share.file("dropped/" + base::baseName(path)), bytes, "dropped on the picture");
  }

  // From here on places come from the same tab laid out headless, put onto the window by the
  // yellow Screen button, then switched to the Files tab in both.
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
  tab.showRemote("/", entriesOf(share.path()));
  std::this_thread::sleep_for(kListingSettle);
  run.shot("viewer_run_files_tab.png");

  // A local row onto the remote pane: it goes to the pane's open folder.
  run.dragRow(run.row(false, "upload.bin"), run.belowRows(true));
  expectArrived(viewer, share.file("upload.bin"), upload, "the local row dragged onto the remote pane");
  tab.showRemote("/", entriesOf(share.path()));

  // A remote row onto a local folder row: it goes into that folder.
  run.dragRow(run.row(true, "report.bin"), run.row(false, "incoming"));
  expectArrived(viewer, viewer.home().file("incoming/report.bin"), report, "the remote row dragged onto a local folder row");

  // Two files from the file manager on the remote pane: its open folder.
  const gx::Point paneDrop = run.belowRows(true);
  const auto onPane = dropFiles(viewer.window(), paneDrop.x, paneDrop.y, {dragged[2].first, dragged[3].first}, kDropWait);
  if (!onPane) failStep("drop two files on the remote pane: " + onPane.error().text());
  for (int i = 2; i < 4; ++i) {
    const auto& [path, bytes] = dragged[size_t(i)];
    expectArrived(viewer, share.file(base::baseName(path)), bytes, "dropped on the remote pane");
  }
  tab.showRemote("/", entriesOf(share.path()));

  // Keys: a click on the folder row gives the remote pane the keyboard; "re" picks report.bin by
  // type-ahead; Ctrl+C copies it, and Ctrl+V in the local pane (given the keyboard by a click on
  // its folder row) downloads it into the local pane's folder.
  run.click(run.row(true, "dropped"));
  display.type("re");
  display.chord({XK_Control_L, XK_c});
  run.click(run.row(false, "incoming"));
  display.chord({XK_Control_L, XK_v});
  display.parkPointer();
  expectArrived(viewer, viewer.home().file("report.bin"), report, "type-ahead, Ctrl+C in the remote pane, Ctrl+V in the local");
  run.shot("viewer_run_files_done.png");

  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
