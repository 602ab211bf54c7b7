// The Files tab at the program's first window size (1280 × 800) and in the smallest window
// (680 × 420), at every text size, over folders of a few entries and of many, idle and with an
// upload under way. Each pane shows at least one whole row; a pane with room for all its parts
// over a whole row keeps them (header with title, subtitle and count badge, path row, toolbar,
// column titles), and the bridge between stacked panes keeps its captions while both panes have
// that room with them; where a pane has not, its parts give way header first; and every toolbar
// control a pane draws lies whole inside it, drawn once, its label uncut, at any width, and its
// "+ Folder" asks for the new folder's name.
//
// What "room for all its parts" is comes from the same pane laid out at the same width with
// height to spare: its parts' height there over one row's height here.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "support/gx_ops.h"
#include "support/temp_dir.h"
#include "support/text_boxes.h"
#include "viewerapp/window/dock_modes.h"
#include "viewerapp/workspace/files/files_tab_fixture.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/pane_toolbar.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/transfer_bridge.h"

namespace viewerapp::testing_window {
namespace {

std::string describe(const gx::RectF& r) {
  std::ostringstream out;
  out << "(" << r.min.x << "," << r.min.y << ")-(" << r.max.x << "," << r.max.y << ")";
  return out.str();
}

// Inside, half a pixel of rounding allowed.
bool within(const gx::RectF& outer, const gx::RectF& inner) { return testsupport::within(outer, inner, 0.5f); }

// What one pane draws of its parts, and its rows.
struct paneSeen {
  gx::RectF area;
  bool header = false, pathRow = false, toolbar = false, titles = false;
  float rowPx = 0;     // one row's height
  int wholeRows = 0;   // rows the list shows whole
  int viewportPx = 0;  // the list's visible height
};

class FilesTabSizesTest : public FilesTabTest {
 protected:
  ~FilesTabSizesTest() override { endSessions(); }

  // A text of the last frame drawn whole inside `area`.
  static bool wholeTextIn(gx::Harness& h, const gx::RectF& area, const std::function<bool(std::string_view)>& which) {
    const auto all = drawnOps(h);
    for (const auto& box : testsupport::textBoxes(h.ops())) {
      if (!which(box.text) || !within(area, box.box)) continue;
      for (const auto& op : all) {
        if (op.kind != gx::detail::OpKind::Text || op.text != box.text) continue;
        if (box.box.h() >= op.f - 0.5f) return true;
        break;
      }
    }
    return false;
  }
  static bool wholeTextIn(gx::Harness& h, const gx::RectF& area, std::string_view text) {
    return wholeTextIn(h, area, [text](std::string_view t) { return t == text; });
  }

  // The pane's parts and rows as the last frame drew them. A part counts as drawn when its texts
  // are whole in the pane (the header's title, subtitle and badge; the toolbar's labels and every
  // one of its six controls inside the pane; the titles' first column) or its control is there (the
  // path row's pencil). A toolbar drawn in part is a fault of its own, reported here.
  static paneSeen seePane(gx::Harness& h, paneState& f, std::string_view title, std::string_view subtitle,
                          size_t entries, float scale) {
    paneSeen seen;
    seen.area = areaOf(h, f.dnd.menuTag.tag());
    const std::string badge = base::format("%d ITEMS", int(entries));
    // A narrow pane breaks the title and the subtitle between their words, and cuts a word wider
    // than the room with "…": each word of the title shows whole, and the subtitle's first word or
    // its start.
    bool titleWhole = true;
    for (const std::string& word : base::split(title, " ")) {
      titleWhole = titleWhole && wholeTextIn(h, seen.area, [&](std::string_view t) {
        return t.find(word) != std::string_view::npos;
      });
    }
    const std::string firstWord = base::split(subtitle, " ").front();
    const bool subtitleShown = wholeTextIn(h, seen.area, [&](std::string_view t) {
      if (t.ends_with("…")) t.remove_suffix(std::string_view("…").size());
      return !t.empty() && (t.starts_with(firstWord) || std::string_view(firstWord).starts_with(t));
    });
    seen.header = titleWhole && subtitleShown && wholeTextIn(h, seen.area, badge);
    seen.pathRow = within(seen.area, areaOf(h, &f.crumbs.pencil)) && !areaOf(h, &f.crumbs.pencil).empty();
    seen.titles = wholeTextIn(h, seen.area, [](std::string_view t) { return t.starts_with("NAME"); });

    const std::pair<const char*, gx::Tag> controls[] = {{"up", &f.upBtn},          {"refresh", &f.refreshBtn},
                                                        {"Select all", &f.allBtn}, {"+ Folder", &f.newBtn},
                                                        {"Hidden", &f.hiddenBtn},  {"the filter", &f.filterEd.frame}};
    int drawn = 0;
    for (const auto& [name, tag] : controls) {
      const gx::RectF at = areaOf(h, tag);
      if (at.empty()) continue;
      ++drawn;
      const auto times = std::count_if(h.areas().begin(), h.areas().end(), [tag = tag](const auto& a) { return a.tag == tag; });
      EXPECT_EQ(times, 1) << name << " is drawn " << times << " times";
      EXPECT_TRUE(within(seen.area, at)) << name << " at " << describe(at) << " outside its pane " << describe(seen.area);
    }
    if (drawn > 0) {
      EXPECT_EQ(drawn, 6) << "a toolbar drawn in part";
      for (const char* label : {"↑", "Select all", "+ Folder", "Hidden"}) {
        EXPECT_TRUE(wholeTextIn(h, seen.area, label)) << label << " is cut or outside its pane";
      }
      EXPECT_GE(areaOf(h, &f.filterEd.frame).w(), kFilterLeastDp * scale - 1) << "the filter is narrower than its least";
    }
    seen.toolbar = drawn == 6;

    const gx::ListPosition& list = f.list.list.position;
    seen.viewportPx = list.viewport;
    seen.rowPx = f.vis.out.empty() ? 0 : float(list.length) / float(f.vis.out.size());
    seen.wholeRows = seen.rowPx > 0 ? int(float(list.viewport - list.offset) / seen.rowPx) : 0;
    return seen;
  }

  // The height of all a pane's parts over its rows at `widthPx`: the pane laid out as wide, with
  // height to spare (stacked panes of the workspace alone, in the bar form), less the height its
  // list shows.
  int partsHeight(App& app, bool remote, int widthPx, float scale) {
    auto view = filesUI();
    view->menuDocks[size_t(sectionIndex(kTabFiles))] = kDockBar;
    constexpr int kTallPx = 4000;
    gx::Harness h({.size = {widthPx, kTallPx}, .metric = {.pxPerDp = scale, .pxPerSp = scale}});
    for (int i = 0; i < 3; ++i) workspaceFrame(h, *view, app, {widthPx, kTallPx});
    paneState& f = remote ? *view->remote : *view->local;
    const gx::RectF pane = areaOf(h, f.dnd.menuTag.tag());
    EXPECT_FLOAT_EQ(pane.w(), float(widthPx)) << "the tall pane is not as wide as asked";
    return int(pane.h()) - f.list.list.position.viewport;
  }

  // What the captions add to the bridge's height between stacked panes.
  int captionsHeight(ui& view, const bridgeCounts& counts, float scale) {
    bridgeSizes sizes;
    gx::Harness h({.size = {2000, 2000}, .metric = {.pxPerDp = scale, .pxPerSp = scale}});
    h.frame([&](gx::Frame& f) { sizes = measureBridge(view, f.context(), counts); });
    return sizes.row - sizes.bareRow;
  }
};

struct windowSize {
  const char* name;
  gx::Point px;
};
constexpr windowSize kWindows[] = {{"the first window size", {1280, 800}}, {"the smallest window", {680, 420}}};
constexpr int kEntryCounts[] = {2, 3, 14};

TEST_F(FilesTabSizesTest, PartsAndCaptionsGiveWayOnlyToAWholeRowAndTheToolbarStaysWhole) {
  for (const int entries : kEntryCounts) {
    testing_support::KeyedPipe pipe;
    testsupport::TempDir folder, transfers, elsewhere;
    xferSaver saver{{.where = [&] { return xferStoreLocation{transfers.file("transfers.json"), false}; }}};
    for (int i = 0; i < entries; ++i) std::ofstream(folder.file(base::format("local-%02d.txt", i))) << "x";
    testing_support::HostInbox inbox(pipe);
    auto app = linkedWithFiles(pipe, saver);
    app->files().localBrowse(folder.path(), "");
    std::vector<wire::DirEntry> listing;
    for (int i = 0; i < entries; ++i) listing.push_back({.Name = base::format("remote-%02d.txt", i), .Size = 1});
    answerListing(inbox, *app, std::move(listing));
    const endsSessions ending(*this, pipe);

    for (const bool uploading : {false, true}) {
      if (uploading) {
        ASSERT_TRUE(heldUpload(pipe, elsewhere));
      }
      const bridgeCounts counts = unfinishedCounts(files_->transfers().views());
      for (const windowSize& window : kWindows) {
        for (const double size : kUIScaleTable) {
          const float scale = float(size);
          SCOPED_TRACE(base::format("%s at the text size %.2f, %d entries a pane%s", window.name, size, entries,
                                    uploading ? ", an upload under way" : ""));
          auto view = filesUI();
          gx::Harness h({.size = tabArea(window.px, scale), .metric = {.pxPerDp = scale, .pxPerSp = scale}});
          for (int i = 0; i < 4; ++i) frame(h, *view, *app);
          const paneSeen panes[] = {
              seePane(h, *view->local, "THIS COMPUTER", "Local workspace", size_t(entries), scale),
              seePane(h, *view->remote, "REMOTE FILES", "Remote host", size_t(entries), scale)};
          const std::string drawn = testsupport::joinedText(drawnOps(h));

          bool roomForAllInBoth = true;
          std::vector<int> spare;  // px each pane has beyond its parts and one row
          for (size_t p = 0; p < 2; ++p) {
            const paneSeen& pane = panes[p];
            const char* which = p == 0 ? "the local pane" : "the remote pane";
            ASSERT_FALSE(pane.area.empty()) << which << " is not drawn";
            ASSERT_GT(pane.rowPx, 0) << which << " draws no row";
            EXPECT_GE(pane.wholeRows, 1) << which << " shows no whole row: " << pane.viewportPx << " px for rows "
                                         << pane.rowPx << " px high";
            const int parts = partsHeight(*app, p == 1, int(pane.area.w()), scale);
            spare.push_back(int(pane.area.h()) - parts - int(std::ceil(pane.rowPx)));
            const bool roomForAll = spare.back() >= 0;
            roomForAllInBoth = roomForAllInBoth && roomForAll;
            if (roomForAll) {
              EXPECT_TRUE(pane.header) << which << " lost its header with room for it: " << pane.area.h() << " px for "
                                       << parts << " px of parts and a row of " << pane.rowPx << " in " << drawn;
              EXPECT_TRUE(pane.titles) << which << " lost its column titles with room for them";
              EXPECT_TRUE(pane.toolbar) << which << " lost its toolbar with room for it: " << pane.area.h() << " px for "
                                        << parts << " px of parts and a row of " << pane.rowPx << " in " << drawn;
              EXPECT_TRUE(pane.pathRow) << which << " lost its path row with room for it";
            }
            // They give way in order: the header, the column titles, the toolbar, the path row.
            EXPECT_TRUE(!pane.header || (pane.titles && pane.toolbar && pane.pathRow)) << which << " kept its header";
            EXPECT_TRUE(!pane.titles || (pane.toolbar && pane.pathRow)) << which << " kept its column titles";
            EXPECT_TRUE(!pane.toolbar || pane.pathRow) << which << " kept its toolbar";
          }

          // The bridge: between stacked panes a row (its buttons side by side), its captions kept
          // while both panes have room for all their parts with them and given way first where
          // one has not; beside panes side by side it keeps them; beside stacked panes (too short
          // for a row with the bridge between them) it leaves them out.
          const gx::RectF up = areaOf(h, &view->uploadBtn), down = areaOf(h, &view->downloadBtn);
          ASSERT_FALSE(up.empty() || down.empty()) << "the bridge's buttons are not drawn";
          const bool stacked = panes[0].area.max.y <= panes[1].area.min.y;
          const bool bridgeBetween = !stacked || (up.min.y >= panes[0].area.max.y && up.max.y <= panes[1].area.min.y);
          bool captions = wholeLines(h, "UPLOAD") == 1 && wholeLines(h, "DOWNLOAD") == 1;
          if (uploading) captions = captions && wholeLines(h, "STOP ALL") == 1;
          if (!stacked) {
            EXPECT_TRUE(captions) << "the bridge beside panes side by side lost its captions: " << drawn;
          } else if (bridgeBetween) {
            const int withCaptions = captions ? 0 : captionsHeight(*view, counts, scale);
            const bool roomWithCaptions = std::all_of(spare.begin(), spare.end(), [&](int s) {
              return s - (withCaptions + 1) / 2 >= 0;
            });
            EXPECT_EQ(captions, roomWithCaptions)
                << "captions " << (captions ? "kept" : "left out") << " with " << spare[0] << " and " << spare[1]
                << " px to spare in the panes" << (captions ? "" : " and " + std::to_string(withCaptions) +
                                                                       " px of captions to give them")
                << " in " << drawn;
          }
          // The header and the toolbar are the point: at the first window size every pane keeps them.
          if (window.px.x == 1280) {
            EXPECT_TRUE(roomForAllInBoth) << "at the first window size a pane has no room for its parts";
          }
          // Where a pane draws its toolbar, its "+ Folder" asks for the new folder's name there.
          if (entries == kEntryCounts[0] && !uploading) {
            for (paneState* f : {view->local.get(), view->remote.get()}) {
              if (areaOf(h, &f->newBtn).empty()) continue;
              tap(h, *view, *app, &f->newBtn);
              EXPECT_TRUE(view->pendText && view->pendText->kind == 0 && view->pendText->remote == f->remote)
                  << "\"+ Folder\" of the " << (f->remote ? "remote" : "local") << " pane asked for no name";
              view->pendText.reset();
              frame(h, *view, *app);
            }
          }
        }
      }
    }
  }
}

// The toolbar's buttons take one row with the filter where they fit beside its least width. In a
// narrower room the buttons fill rows left to right, a button wider than the room alone on its
// row, and the filter ends the last row where its least width fits there, else has a row of its
// own.
TEST(PaneToolbar, ControlsTakeMoreRowsWholeRatherThanGiveWay) {
  const int widths[] = {34, 34, 80, 70, 60};
  const int gaps[] = {5, 8, 5, 5, 8};
  struct kase {
    int room;
    toolbarRows want;
  };
  // The buttons with their gaps take 34+5+34+8+80+5+70+5+60 = 301 px, with the last gap and a
  // filter of 60 px 369 px.
  const kase cases[] = {
      {369, {.buttons = {5}, .filterBeside = true}},
      {368, {.buttons = {5}, .filterBeside = false}},
      {301, {.buttons = {5}, .filterBeside = false}},
      // "Hidden" (60) on the second row leaves the filter its 8 + 60 px.
      {300, {.buttons = {4, 1}, .filterBeside = true}},
      {127, {.buttons = {2, 1, 1, 1}, .filterBeside = false}},
      {128, {.buttons = {2, 1, 1, 1}, .filterBeside = true}},
      {160, {.buttons = {2, 2, 1}, .filterBeside = true}},
      {60, {.buttons = {1, 1, 1, 1, 1}, .filterBeside = false}},
      {0, {.buttons = {1, 1, 1, 1, 1}, .filterBeside = false}},
  };
  for (const kase& k : cases) {
    const toolbarRows got = arrangeToolbar(widths, gaps, 60, k.room);
    EXPECT_EQ(got, k.want) << "in " << k.room << " px: " << got.buttons.size() << " rows, the filter "
                           << (got.filterBeside ? "beside" : "alone");
  }
}

}  // namespace
}  // namespace viewerapp::testing_window
