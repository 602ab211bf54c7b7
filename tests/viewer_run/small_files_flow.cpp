// The Files tab in the smallest window, seen through the display alone: connected against a host
// sharing a folder of a dozen files, the window sized to 680 x 420 as a person drags it down to
// its least, the Files tab opened and the host's folder listed. Each pane must show a few whole
// rows of its folder: the rows the same tab, laid out headless at that size, draws whole, and the
// window shows the row's name there in the text colour. Places come from that headless tab.
#include <algorithm>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/format.h"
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
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr auto kListingSettle = 1s;  // a listing that came, drawn
constexpr int kSmallestWidth = 680, kSmallestHeight = 420;
constexpr int kFiles = 12;
// The left part of a row where its name is written, past the icon cell.
constexpr int kNameFromPx = 40, kNameWidthPx = 90;

void writeFiles(const testsupport::TempDir& folder, const char* prefix) {
  for (int i = 1; i <= kFiles; ++i) {
    const std::string path = folder.file(base::format("%s-%02d.txt", prefix, i));
    if (!base::writeFileAtomic(path, "a file of the listing\n")) failStep("write " + path);
  }
}

}  // namespace

void runSmallFiles(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  testsupport::TempDir share;
  writeFiles(share, "shared");
  PatternHost host({}, std::string(kHostKey), /*relayTunnels=*/false, {}, share.path());
  display.parkPointer();
  ViewerUnderTest viewer(display, command.pngDir);
  writeFiles(viewer.home(), "local");
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  viewer.waitForPattern(host.pattern(), "viewer_run_small_files_connected.png");

  // The window dragged down to its least, as a person does on a display without a manager.
  display.place(viewer.window(), {40, 40, kSmallestWidth, kSmallestHeight});
  viewer.waitForPlace("the window takes the smallest size", [](const WindowPlace& p) {
    return p.width == kSmallestWidth && p.height == kSmallestHeight;
  });
  std::this_thread::sleep_for(kListingSettle);  // the new size drawn

  const Shot shown = viewer.grab();
  HeadlessTab railTab({shown.width, shown.height}, host.pattern().width(), host.pattern().height());
  const gx::Point origin =
      tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand, viewer.png("viewer_run_small_files_placed.png"));
  HeadlessTab tab({shown.width - origin.x, shown.height - origin.y}, host.pattern().width(), host.pattern().height(),
                  {}, TabFiles::Panes);
  FilesRun files(display, viewer, tab, origin);
  viewerapp::ui& view = tab.view();
  const gx::RectF filesButton = tab.area(&view.fileTabBtn);
  if (filesButton.empty()) failStep("the headless rail draws no Files button");
  files.click(files.at(middle(filesButton)));
  tab.click(&view.fileTabBtn);
  tab.showLocal(viewer.home().path());
  tab.showRemote("", {wire::DirEntry{.Name = "/", .IsDir = true}});
  std::this_thread::sleep_for(kListingSettle);
  files.doubleClick(files.row(true, "/"));
  tab.app().files().remoteBrowse("/", "");
  tab.showRemote("/", entriesOf(share.path()));
  const auto listed = [](const fakehost::LogEntry& e) {
    return fakehost::isOutbound("fs-listing")(e) && e.msg && e.msg->Path == "/";
  };
  if (!host.host().log().waitFor(listed, kMessageWait)) failStep("the double click on \"/\" listed no \"/\"");
  std::this_thread::sleep_for(kListingSettle);  // the listing drawn
  display.parkPointer();
  const std::string png = viewer.png("viewer_run_small_files.png");
  const Shot shot = viewer.grab();
  writePng(shot, png);

  // Each pane's first rows: drawn whole headless (a row the list cuts off is drawn shorter than the
  // others), and their names in the text colour in the window.
  const viewerapp::Color ink = viewerapp::palette[viewerapp::Role::Text];
  for (const bool remote : {false, true}) {
    const char* pane = remote ? "remote" : "local";
    const auto& rows = remote ? view.remote->vis.out : view.local->vis.out;
    const viewerapp::paneRowInputs& held = remote ? view.remote->rows : view.local->rows;
    const size_t kept = size_t(viewerapp::kRowsBeforeChrome);
    if (rows.size() <= kept || held.size() <= kept) {
      failStep(std::string("the headless ") + pane + " pane lists fewer rows than it keeps");
    }
    // A row's area is its draggable's; a row the frame did not draw has none.
    const auto rowArea = [&](size_t i) {
      const viewerapp::paneRowInput* row = held.find(int(i));
      return row ? tab.area(&row->drag) : gx::RectF{};
    };
    // The tallest of the rows after the kept ones is a whole row's height (the list draws at
    // least one beyond them in a folder of a dozen).
    float whole = 0;
    for (size_t i = 0; i < rows.size(); ++i) whole = std::max(whole, rowArea(i).h());
    for (size_t i = 0; i < kept; ++i) {
      const gx::RectF r = rowArea(i);
      if (r.empty() || r.h() < whole - 1) {
        failStep(std::string("the headless ") + pane + " pane does not draw its row \"" + rows[i].Name +
                 "\" whole: " + rectText(r) + " of rows " + std::to_string(int(whole)) + " px high (see " + png + ")");
      }
      const Box name{origin.x + int(r.min.x) + kNameFromPx, origin.y + int(r.min.y), kNameWidthPx, int(r.h())};
      if (!findInk(shot, ink, name)) {
        failStep(std::string("the window shows no name in the ") + pane + " pane's row \"" + rows[i].Name + "\" at " +
                 rectText(r) + " (see " + png + ")");
      }
    }
    passed(std::string("the ") + pane + " pane shows its first " + std::to_string(kept) +
           " rows whole in the smallest window (" + png + ")");
  }
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
