// The Files tab at every text size of the home's menu, seen through the display: the program
// started with that size chosen, connected against a host sharing a folder of a dozen files, the
// window at its first size (1280 x 800, Auto) and then at its least (680 x 420), the Files tab
// opened over a local folder of eight files. Each pane shows at least one whole row, turns the
// wheel into a scroll of its rows, and nothing is drawn over anything: the bridge apart from both
// panes, no text over another. Where the panes have room for their parts over a row (at the first
// size, at every text size) the window shows each pane's header (title, subtitle, count badge) and
// toolbar, every control whole inside its pane, and the bridge's captions; elsewhere it shows what
// the tab keeps of them. Where both toolbars are drawn, the remote pane's "+ Folder" clicked in the
// window makes a folder on the host, and the local pane's filter clicked and typed into narrows its
// rows to the one that matches. Places and sizes come from the same tab laid out headless at the
// window's size and text size, lined up with the window by the rail's current workspace button and
// checked against it (each pane's first row's name in the text colour, the bridge's UPLOAD button in
// its yellow, each part in its own ink); the wheel's scroll and the filter are seen in the window
// alone.
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/text.h"
#include "fakehost/message_log.h"
#include "support/gx_ops.h"
#include "support/temp_dir.h"
#include "support/text_boxes.h"
#include "tests/viewer_run/files_run.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 1500ms;  // a size, a tab or a listing drawn
constexpr int kRemoteFiles = 12, kLocalFiles = 8;
constexpr int kListingOffers = 20;  // times the headless pane is offered its listing, at most
constexpr auto kListingOfferGap = 100ms;
constexpr int kWheelSteps = 3;
// The left part of a row where its name is written, past the icon cell (px at the text size 1).
constexpr int kNameFromPx = 40, kNameWidthPx = 60;

struct textSize {
  double size;  // as the home's menu stores it: 0 Auto
  int width, height;
  const char* label;
};
// The first window size's Auto is the text size 1.0 (its longer side is under 1800 dp).
constexpr textSize kSizes[] = {
    {0, 1280, 800, "auto"},     {1.15, 1280, 800, "1.15"}, {1.3, 1280, 800, "1.3"},
    {1.45, 1280, 800, "1.45"},  {1.6, 1280, 800, "1.6"},   {1.0, 680, 420, "1.0"},
    {1.15, 680, 420, "1.15"},   {1.3, 680, 420, "1.3"},    {1.45, 680, 420, "1.45"},
    {1.6, 680, 420, "1.6"},
};
constexpr int kFirstWidth = 1280;

void writeFiles(const std::string& folder, const char* prefix, int count) {
  for (int i = 1; i <= count; ++i) {
    const std::string path = base::joinPath(folder, base::format("%s-%02d.txt", prefix, i));
    if (!base::writeFileAtomic(path, "a file of the listing\n")) failStep("write " + path);
  }
}

Box boxOf(gx::Point origin, const gx::RectF& r) {
  return {origin.x + int(r.min.x), origin.y + int(r.min.y), int(r.max.x - r.min.x), int(r.max.y - r.min.y)};
}

bool overlap(const gx::RectF& a, const gx::RectF& b) {
  return std::min(a.max.x, b.max.x) > std::max(a.min.x, b.min.x) &&
         std::min(a.max.y, b.max.y) > std::max(a.min.y, b.min.y);
}

// The pixels of `box` in the shot, row after row.
std::vector<uint8_t> pixelsOf(const Shot& shot, const Box& box) {
  std::vector<uint8_t> out;
  for (int y = std::max(0, box.y); y < std::min(shot.height, box.y + box.height); ++y) {
    for (int x = std::max(0, box.x); x < std::min(shot.width, box.x + box.width); ++x) {
      out.insert(out.end(), shot.at(x, y), shot.at(x, y) + 4);
    }
  }
  return out;
}

// Inside, a pixel of rounding allowed.
bool inside(const gx::RectF& outer, const gx::RectF& inner) { return testsupport::within(outer, inner, 1); }

// A part of a pane or of the bridge where the headless tab draws it, and the ink the window shows
// it in.
struct inkedPart {
  std::string name;
  gx::RectF area;
  viewerapp::Color ink;
};

// The lines of text the headless tab's last frame draws inside `within` that `which` picks.
std::vector<gx::RectF> linesIn(HeadlessTab& tab, const gx::RectF& within,
                               const std::function<bool(std::string_view)>& which) {
  std::vector<gx::RectF> out;
  for (const testsupport::TextBox& line : testsupport::textBoxes(tab.harness().ops())) {
    if (which(line.text) && inside(within, line.box)) out.push_back(line.box);
  }
  return out;
}

// What a pane draws of its header: each word of the title (a narrow pane breaks it between them),
// the subtitle's first line (or its start cut with "…") and the count badge; nothing where the
// header gave way.
std::vector<inkedPart> headerOf(HeadlessTab& tab, const gx::RectF& pane, std::string_view title,
                                std::string_view subtitle, const std::string& badge) {
  std::vector<inkedPart> parts;
  for (const std::string& word : base::split(title, " ")) {
    const auto lines = linesIn(tab, pane, [&](std::string_view t) { return t.find(word) != std::string_view::npos; });
    if (lines.empty()) return {};
    parts.push_back({"the title's \"" + word + "\"", lines.front(), viewerapp::homeColors.accent});
  }
  const std::string first = base::split(subtitle, " ").front();
  const auto subtitleLines = linesIn(tab, pane, [&](std::string_view t) {
    if (t.ends_with("…")) t.remove_suffix(std::string_view("…").size());
    return !t.empty() && (t.starts_with(first) || std::string_view(first).starts_with(t));
  });
  const auto badges = linesIn(tab, pane, [&](std::string_view t) { return t == badge; });
  if (subtitleLines.empty() || badges.empty()) return {};
  parts.push_back({"the subtitle", subtitleLines.front(), viewerapp::palette[viewerapp::Role::Text]});
  parts.push_back({"the badge \"" + badge + "\"", badges.front(), viewerapp::palette[viewerapp::Role::MutedText]});
  return parts;
}

// What a pane draws of its toolbar: its six controls, each inside the pane (the run fails on one
// outside it or on a toolbar drawn in part); nothing where the toolbar gave way.
std::vector<inkedPart> toolbarOf(HeadlessTab& tab, viewerapp::paneState& f, const gx::RectF& pane,
                                 const std::string& see) {
  const viewerapp::Color muted = viewerapp::homeColors.muted, text = viewerapp::homeColors.text;
  const std::vector<inkedPart> controls{{"↑", tab.area(&f.upBtn), muted},
                                        {"refresh", tab.area(&f.refreshBtn), muted},
                                        {"Select all", tab.area(&f.allBtn), text},
                                        {"+ Folder", tab.area(&f.newBtn), text},
                                        {"Hidden", tab.area(&f.hiddenBtn), text},
                                        {"the filter", tab.area(&f.filterEd.frame), muted}};
  const auto drawn = std::count_if(controls.begin(), controls.end(), [](const inkedPart& c) { return !c.area.empty(); });
  if (drawn == 0) return {};
  for (const inkedPart& c : controls) {
    if (c.area.empty()) failStep("the toolbar is drawn without its " + c.name + see);
    if (!inside(pane, c.area)) {
      failStep("the toolbar's " + c.name + " at " + rectText(c.area) + " is not inside its pane " + rectText(pane) + see);
    }
  }
  return controls;
}

// Each part in the window: its ink inside its box there.
void expectInWindow(const Shot& shot, gx::Point origin, const std::vector<inkedPart>& parts, const std::string& where,
                    const std::string& see) {
  for (const inkedPart& part : parts) {
    const Box box = boxOf(origin, part.area);
    if (!findInk(shot, part.ink, box)) failStep("the window shows no " + part.name + " of " + where + " at " + box.text() + see);
  }
}

// One start of the program at one text size and window size, its checks, and its close.
void filesAt(XDisplay& display, const Command& command, PatternHost& host, const std::string& shared,
             const textSize& at) {
  const std::string tag = base::format("%dx%d_%s", at.width, at.height, at.label);
  ViewerUnderTest viewer(display, command.pngDir);
  // The size as the home's menu stores it; the remote pane opens the shared folder's root.
  const std::string prefs = viewer.home().file("config/qvr-viewer-prefs.json");
  const std::string stored = at.size > 0 ? base::format("\"uiScale\":%.2f,", at.size) : std::string();
  if (!base::makeDirs(base::dirName(prefs)) ||
      !base::writeFileAtomic(prefs, "{" + stored + R"("remotePaths":{"127.0.0.1":"/"}})", {.mode = 0600})) {
    failStep("write " + prefs);
  }
  writeFiles(viewer.home().path(), "local", kLocalFiles);
  display.parkPointer();
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});
  viewer.waitForPattern(host.pattern(), "viewer_run_files_sizes_connected_" + tag + ".png");
  display.place(viewer.window(), {40, 40, at.width, at.height});
  viewer.waitForPlace("the window takes " + tag, [&](const WindowPlace& p) {
    return p.width == at.width && p.height == at.height;
  });
  std::this_thread::sleep_for(kSettle);

  // The tab lies under the window's own bar, about 40 dp high: laid out at that height first, the
  // rail's buttons take the size they take in the window.
  const Shot shown = viewer.grab();
  const float scale = at.size > 0 ? float(at.size) : 1.0f;
  const int bar = int(std::lround(kStripBand * scale));
  HeadlessTab railTab({shown.width, shown.height - bar}, host.pattern().width(), host.pattern().height());
  railTab.setTextSize(at.size);
  constexpr int kCornerRowsPx = 6;  // the rows the button's rounded corners cost the finder at size 1
  const gx::Point origin = tabOrigin([&] { return viewer.grab(); }, railTab, kStripBand,
                                     viewer.png("viewer_run_files_sizes_placed_" + tag + ".png"),
                                     int(std::lround(kCornerRowsPx * scale * scale)));
  HeadlessTab tab({shown.width - origin.x, shown.height - origin.y}, host.pattern().width(), host.pattern().height(),
                  {}, TabFiles::Panes);
  tab.setTextSize(at.size);
  FilesRun files(display, viewer, tab, origin);
  viewerapp::ui& view = tab.view();
  const gx::RectF filesButton = tab.area(&view.fileTabBtn);
  if (filesButton.empty()) failStep(tag + ": the headless rail draws no Files button");
  files.click(files.at(middle(filesButton)));
  tab.click(&view.fileTabBtn);
  tab.showLocal(viewer.home().path());
  tab.showRemote("/", entriesOf(shared));
  // The headless pane takes a listing nobody asked for only once its own first request is out,
  // which its session sends on a task of its own: offered again until it shows (a loaded machine).
  for (int offer = 0; offer < kListingOffers && view.remote->vis.out.size() < size_t(kRemoteFiles); ++offer) {
    std::this_thread::sleep_for(kListingOfferGap);
    tab.showRemote("/", entriesOf(shared));
  }
  const auto listed = [](const fakehost::LogEntry& e) {
    return fakehost::isOutbound("fs-listing")(e) && e.msg && e.msg->Path == "/";
  };
  if (!host.host().log().waitFor(listed, kMessageWait)) failStep(tag + ": the remote pane listed no \"/\"");
  std::this_thread::sleep_for(kSettle);
  display.parkPointer();
  const std::string png = viewer.png("viewer_run_files_sizes_" + tag + ".png");
  const Shot shot = viewer.grab();
  writePng(shot, png);
  const std::string see = " at " + tag + " (see " + png + ")";

  // The window draws the bridge's UPLOAD where the headless tab does: the two lay out alike.
  const gx::RectF upload = tab.area(&view.uploadBtn), download = tab.area(&view.downloadBtn);
  if (upload.empty() || download.empty()) failStep("the bridge's buttons are not drawn" + see);
  const Box uploadBox = boxOf(origin, upload);
  if (!near(shot.at(uploadBox.x + uploadBox.width / 5, uploadBox.y + uploadBox.height / 2),
            viewerapp::kBrandYellow, 24)) {
    failStep("the window shows no yellow UPLOAD at " + uploadBox.text() + see);
  }

  const viewerapp::Color ink = viewerapp::palette[viewerapp::Role::Text];
  std::vector<gx::RectF> panes;
  for (const bool remote : {false, true}) {
    const char* pane = remote ? "remote" : "local";
    viewerapp::paneState& f = remote ? *view.remote : *view.local;
    const gx::RectF paneArea = tab.area(f.dnd.menuTag.tag());
    panes.push_back(paneArea);
    if (paneArea.empty()) failStep(std::string("the ") + pane + " pane is not drawn" + see);
    const auto& rows = f.vis.out;
    const gx::ListPosition& list = f.list.list.position;
    if (rows.size() < size_t(remote ? kRemoteFiles : kLocalFiles)) {
      failStep(std::string("the headless ") + pane + " pane lists " + std::to_string(rows.size()) + " rows" + see);
    }
    // Rows of one form are alike: the list's length over its rows is one row's height.
    const float rowHeight = float(list.length) / float(rows.size());
    const int whole = rowHeight > 0 ? int(float(list.viewport) / rowHeight) : 0;
    if (whole < 1) {
      failStep(std::string("the ") + pane + " pane shows no whole row: " + std::to_string(list.viewport) +
               " px of rows " + std::to_string(int(rowHeight)) + " px high" + see);
    }
    const viewerapp::paneRowInput* first = f.rows.find(list.first);
    const gx::RectF r = first ? tab.area(&first->drag) : gx::RectF{};
    if (r.empty() || !inside(paneArea, r)) {
      failStep(std::string("the ") + pane + " pane's first row " + rectText(r) + " lies outside it " +
               rectText(paneArea) + see);
    }
    const Box name{origin.x + int(r.min.x) + int(kNameFromPx * scale), origin.y + int(r.min.y),
                   int(kNameWidthPx * scale), int(r.h())};
    if (!findInk(shot, ink, name)) failStep(std::string("the window shows no name in the ") + pane + " pane's first row" + see);

    // The wheel over the rows scrolls them, where the pane has more rows than it shows.
    if (list.atEnd && list.first == 0) failStep(std::string("the ") + pane + " pane shows all its rows" + see);
    const gx::Point over = files.at(middle(r));
    display.moveTo(viewer.window(), over.x, over.y);
    std::this_thread::sleep_for(kSettle);
    const Box rowsBox = boxOf(origin, gx::RectF{r.min.x, r.min.y, r.max.x, r.min.y + float(list.viewport)});
    const std::vector<uint8_t> before = pixelsOf(viewer.grab(), rowsBox);
    for (int i = 0; i < kWheelSteps; ++i) display.click(viewer.window(), over.x, over.y, 5);
    std::this_thread::sleep_for(kSettle);
    const Shot scrolled = viewer.grab();
    writePng(scrolled, viewer.png(std::string("viewer_run_files_sizes_") + tag + "_" + pane + "_wheel.png"));
    if (pixelsOf(scrolled, rowsBox) == before) failStep(std::string("the wheel does not scroll the ") + pane + " pane" + see);
    passed(std::string("the ") + pane + " pane shows " + std::to_string(whole) + " whole rows of " +
           std::to_string(int(rowHeight)) + " px and scrolls with the wheel" + see);
    display.parkPointer();
  }

  // Nothing over anything: the bridge beside both panes, the panes apart, no text over another.
  gx::RectF bridge = upload;
  bridge.min = {std::min(upload.min.x, download.min.x), std::min(upload.min.y, download.min.y)};
  bridge.max = {std::max(upload.max.x, download.max.x), std::max(upload.max.y, download.max.y)};
  for (const gx::RectF& pane : panes) {
    if (overlap(bridge, pane)) failStep("the bridge " + rectText(bridge) + " is drawn over a pane " + rectText(pane) + see);
  }
  if (overlap(panes[0], panes[1])) failStep("the panes are drawn over each other" + see);
  if (const auto clash = testsupport::firstOverlap(testsupport::textBoxes(tab.harness().ops()))) {
    failStep("\"" + clash->first.text.substr(0, 40) + "\" and \"" + clash->second.text.substr(0, 40) +
             "\" are drawn over each other" + see);
  }
  passed("nothing of the Files tab is drawn over anything else" + see);

  // Each pane's header and toolbar and the bridge's captions, as far as the tab keeps them: all of
  // them at the first window size, where every pane has room for them over its rows.
  const bool firstSize = at.width == kFirstWidth;
  bool bothToolbars = true;
  for (const bool remote : {false, true}) {
    viewerapp::paneState& f = remote ? *view.remote : *view.local;
    const gx::RectF& pane = panes[remote ? 1 : 0];
    const std::string where = remote ? "the remote pane" : "the local pane";
    const std::string badge = base::format("%d ITEMS", int(f.vis.out.size()));
    const auto header = headerOf(tab, pane, remote ? "REMOTE FILES" : "THIS COMPUTER",
                                 remote ? "Remote host" : "Local workspace", badge);
    const auto toolbar = toolbarOf(tab, f, pane, see);
    if (firstSize && (header.empty() || toolbar.empty())) {
      failStep(where + " leaves out its " + (header.empty() ? "header" : "toolbar") + see);
    }
    expectInWindow(shot, origin, header, where, see);
    expectInWindow(shot, origin, toolbar, where, see);
    bothToolbars = bothToolbars && !toolbar.empty();
    passed(where + (header.empty() ? " gives its header way" : " shows its header") +
           (toolbar.empty() ? " and gives its toolbar way" : " and its toolbar, every control inside it") + see);
  }
  std::vector<inkedPart> captions;
  for (const char* caption : {"UPLOAD", "DOWNLOAD"}) {
    const gx::RectF area = tab.textArea(caption);
    if (!area.empty()) captions.push_back({caption, area, viewerapp::homeColors.railMuted});
  }
  if (firstSize && captions.size() < 2) failStep("the bridge leaves out its captions" + see);
  expectInWindow(shot, origin, captions, "the bridge", see);
  passed(std::string("the bridge ") + (captions.empty() ? "gives its captions way" : "names its buttons") + see);

  if (!bothToolbars) {
    passed("the panes give their toolbars way to their rows: nothing to click" + see);
    viewer.closeAndExpectExit();
    return;
  }

  // "+ Folder" of the remote pane, clicked in the window: the name asked for, typed, Enter; the
  // folder is made in the host's shared folder.
  const std::string folder = base::format("made-%d-%d", at.width, int(std::lround(scale * 100)));
  files.click(files.at(middle(tab.area(&view.remote->newBtn))));
  display.type(folder);
  std::this_thread::sleep_for(kSettle);  // the name drawn in the prompt, for the picture
  writePng(viewer.grab(), viewer.png("viewer_run_files_sizes_" + tag + "_new_folder.png"));
  display.chord({XK_Return});
  const std::string made = base::joinPath(shared, folder);
  if (!waitUntil([&] { return std::filesystem::is_directory(made); }, kMessageWait, 100ms)) {
    failStep("\"+ Folder\" clicked and \"" + folder + "\" typed made no folder on the host" + see);
  }
  passed("\"+ Folder\" of the remote pane made " + made + see);

  // The local pane's filter, clicked in the window and typed into: its rows narrow to the one file
  // whose name holds "08", drawn first, with no row under it. The headless pane is given the same
  // filter for the row's place.
  const gx::RectF filter = tab.area(&view.local->filterEd.frame);
  const int viewport = view.local->list.list.position.viewport;
  view.local->filterEd.editor.setText("08");
  tab.settle();
  const viewerapp::paneRowInput* first = view.local->rows.find(0);
  const gx::RectF only = first ? tab.area(&first->drag) : gx::RectF{};
  if (view.local->vis.out.size() != 1 || view.local->vis.out[0].Name != "local-08.txt" || only.empty()) {
    failStep("the headless filter does not leave local-08.txt alone" + see);
  }
  const Box name{origin.x + int(only.min.x) + int(kNameFromPx * scale), origin.y + int(only.min.y),
                 int(kNameWidthPx * scale), int(only.h())};
  const Box below{name.x, name.y + name.height, name.width,
                  std::max(0, int(only.min.y) + viewport - int(only.max.y))};
  const Shot unfiltered = viewer.grab();
  const bool rowsBelow = below.height > 0 && findInk(unfiltered, ink, below).has_value();
  files.click(files.at(middle(filter)));
  display.type("08");
  display.parkPointer();
  std::this_thread::sleep_for(kSettle);
  const std::string filteredPng = viewer.png("viewer_run_files_sizes_" + tag + "_filtered.png");
  const Shot filtered = viewer.grab();
  writePng(filtered, filteredPng);
  const std::string seeFiltered = " at " + tag + " (see " + filteredPng + ")";
  if (!findInk(filtered, ink, name)) failStep("the filtered local pane shows no row at " + name.text() + seeFiltered);
  if (below.height > 0 && findInk(filtered, ink, below)) {
    failStep("the filtered local pane still shows rows under its one match, at " + below.text() + seeFiltered);
  }
  if (!rowsBelow && pixelsOf(filtered, name) == pixelsOf(unfiltered, name)) {
    failStep("the filter typed changed nothing in the local pane's first row" + seeFiltered);
  }
  passed("the local pane's filter typed \"08\" narrows its rows to local-08.txt" + seeFiltered);
  viewer.closeAndExpectExit();
}

}  // namespace

void runFilesTextSizes(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  testsupport::TempDir share;
  writeFiles(share.path(), "shared", kRemoteFiles);
  PatternHost host({}, std::string(kHostKey), /*relayTunnels=*/false, {}, share.path());
  for (const textSize& at : kSizes) filesAt(display, command, host, share.path(), at);
  host.host().stop();
}

}  // namespace viewerrun
