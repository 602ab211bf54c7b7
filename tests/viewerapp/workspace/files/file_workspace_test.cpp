// The Files tab through the tab's frame over a real local folder: both panes with their titles,
// subtitles and count badges; the shared Hidden switch; select all showing in the badge; panes
// stacked below 960 dp and side by side from it; the hot border of the pane a drag is over
// ending one frame after the drag; the row menu asked for by a secondary press in a pane; the
// path editor following the pane's folder; and a listing error in place of the rows.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>

#include "base/format.h"
#include "support/temp_dir.h"
#include "support/text_boxes.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/workspace/files/files_tab_fixture.h"
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/file_workspace.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_look.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp::testing_window {
namespace {

namespace fs = std::filesystem;
using testsupport::Drawn;

class FileWorkspaceTest : public FilesTabTest {
 protected:
  FileWorkspaceTest() {
    for (const char* name : {"alpha.txt", "beta.txt", ".profile"}) std::ofstream(here_.file(name)) << "12345678";
    fs::create_directories(here_.file("docs"));
  }
  ~FileWorkspaceTest() override { endSessions(); }

  // A linked session with the files object over the test's folder; its remote listing, asked for
  // on acceptance, stays unanswered.
  std::shared_ptr<App> withFiles() {
    auto app = linkedWithFiles(pipe_, saver_);
    app->files().localBrowse(here_.path(), "");
    return app;
  }
  // The strokes of the hot border: 2 dp lines in the accent.
  static std::vector<Drawn> hotBorders(gx::Harness& h) {
    std::vector<Drawn> out;
    for (const Drawn& d : testsupport::ofKind(drawnOps(h), gx::detail::OpKind::StrokeRoundRect)) {
      if (d.color == paletteColor(Role::Accent) && d.f == 2) out.push_back(d);
    }
    return out;
  }

  testsupport::TempDir here_;
  testsupport::TempDir transfersDir_;
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
  testing_support::KeyedPipe pipe_;
};

TEST_F(FileWorkspaceTest, BothPanesShowTheirTitlesBadgesAndTheHiddenSwitch) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1200, 800}});
  frame(h, *view, *app);
  // The remote listing is on its way: the remote pane says so in its subtitle, badge and list.
  for (const char* text : {"THIS COMPUTER", "Local workspace", "REMOTE FILES", "Loading remote host…", "SYNCING",
                           "Loading remote files…", "3 ITEMS", "Select all", "+ Folder", "Hidden"}) {
    EXPECT_TRUE(shows(h, text)) << text;
  }
  EXPECT_EQ(view->local->pathEd.editor.text(), here_.path()) << "the path editor follows the folder";
  // Each pane's up button: a square of at least 34 dp holding the arrow.
  for (gx::Clickable* up : {&view->local->upBtn, &view->remote->upBtn}) {
    const gx::RectF area = areaOf(h, up);
    EXPECT_GE(area.w(), 34);
    EXPECT_FLOAT_EQ(area.w(), area.h());
  }
  EXPECT_TRUE(shows(h, "↑"));

  // The click's frame acts after the frame's copy was taken: the next frame draws the change.
  tap(h, *view, *app, &view->local->hiddenBtn);
  frame(h, *view, *app);
  EXPECT_TRUE(app->prefsCopy().showHidden);
  EXPECT_TRUE(shows(h, "4 ITEMS")) << ".profile is shown now: " << testsupport::joinedText(drawnOps(h));

  tap(h, *view, *app, &view->local->allBtn);
  frame(h, *view, *app);
  EXPECT_EQ(view->local->sel.size(), 4u);
  // Three files of 8 bytes; the folder adds nothing.
  EXPECT_TRUE(shows(h, "4 / 4 · 24 B")) << testsupport::joinedText(drawnOps(h));
}

TEST_F(FileWorkspaceTest, PanesStackBelow960DpAndStandSideBySideFromIt) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1200, 900}});
  struct kase {
    int width;
    bool stacked;
  };
  for (const kase& k : {kase{959, true}, kase{960, false}}) {
    workspaceFrame(h, *view, *app, {k.width, 900});
    const auto all = drawnOps(h);
    const auto local = textOp(all, "THIS COMPUTER");
    const auto remote = textOp(all, "REMOTE FILES");
    ASSERT_TRUE(local && remote) << k.width;
    const gx::PointF l = local->second.rect.min, r = remote->second.rect.min;
    if (k.stacked) {
      EXPECT_EQ(l.x, r.x) << k.width;
      EXPECT_LT(l.y, r.y) << "the local pane is on top at " << k.width;
    } else {
      EXPECT_EQ(l.y, r.y) << k.width;
      EXPECT_LT(l.x, r.x) << "the local pane is on the left at " << k.width;
    }
  }
}

// In the smallest window the Files tab keeps what it draws apart (rows, and what chrome it keeps
// above them): no line of its text is drawn over another, stacked or side by side.
TEST_F(FileWorkspaceTest, InTheSmallestWindowNoTextOfTheFilesTabIsDrawnOverAnother) {
  auto app = withFiles();
  auto view = filesUI();
  for (const gx::Point size : {gx::Point{680, 380}, gx::Point{680, 420}, gx::Point{1000, 380}}) {
    gx::Harness h({.size = size});
    frame(h, *view, *app);
    frame(h, *view, *app);
    ASSERT_TRUE(shows(h, "alpha.txt")) << size.x << "x" << size.y;
    if (const auto clash = testsupport::firstOverlap(testsupport::textBoxes(h.ops()))) {
      ADD_FAILURE() << size.x << "x" << size.y << ": \"" << clash->first.text << "\" and \"" << clash->second.text
                    << "\" are drawn over each other";
    }
  }
}

// At the program's first window size (1280 x 800 at the Auto text size: the rail beside stacked
// panes) a pane with room for its short folder keeps all its parts: both headers with their count
// badges, both path rows, toolbars and column titles, over two whole rows each.
TEST_F(FileWorkspaceTest, AtTheFirstWindowSizePanesOverShortListingsKeepTheirHeaders) {
  testsupport::TempDir two;
  for (const char* name : {"notes.txt", "plan.txt"}) std::ofstream(two.file(name)) << "1234";
  testing_support::HostInbox inbox(pipe_);
  auto app = linkedWithFiles(pipe_, saver_);
  app->files().localBrowse(two.path(), "");
  answerListing(inbox, *app, {{.Name = "a.log", .Size = 1}, {.Name = "b.log", .Size = 1}});
  auto view = filesUI();
  gx::Harness h({.size = tabArea({1280, 800}, 1)});
  for (int i = 0; i < 4; ++i) frame(h, *view, *app);
  const auto all = drawnOps(h);
  const auto local = textOp(all, "THIS COMPUTER"), remote = textOp(all, "REMOTE FILES");
  ASSERT_TRUE(local && remote) << testsupport::joinedText(all);
  EXPECT_LT(local->second.rect.min.y, remote->second.rect.min.y) << "the panes stacked, local on top";
  for (const char* text : {"THIS COMPUTER", "Local workspace", "REMOTE FILES", "Remote host", "notes.txt", "plan.txt",
                           "a.log", "b.log"}) {
    EXPECT_EQ(wholeLines(h, text), 1u) << text << " in " << testsupport::joinedText(drawnOps(h));
  }
  EXPECT_EQ(wholeLines(h, "2 ITEMS"), 2u) << "both count badges";
  EXPECT_EQ(wholeLines(h, "Select all"), 2u) << "both toolbars";
  EXPECT_EQ(wholeLines(h, [](std::string_view t) { return t.starts_with("NAME"); }), 2u) << "both column titles";
  EXPECT_EQ(wholeLines(h, "TRANSFERS"), 1u) << "the rail's shelf";

  // Long folders too: the bridge's captions give way before a pane's own parts do.
  for (int i = 0; i < 30; ++i) std::ofstream(two.file(base::format("more-%02d.txt", i))) << "x";
  app->files().localBrowse(two.path(), "");
  wire::Msg more{.Kind = "fs-listing", .Path = "/srv"};  // the same folder again
  for (int i = 0; i < 30; ++i) more.Entries.push_back({.Name = base::format("remote-%02d.txt", i), .Size = 1});
  app->onCtrl(more);
  for (int i = 0; i < 4; ++i) frame(h, *view, *app);
  for (const char* text : {"THIS COMPUTER", "Local workspace", "REMOTE FILES", "Remote host", "32 ITEMS", "30 ITEMS"}) {
    EXPECT_EQ(wholeLines(h, text), 1u) << text << " over long folders in " << testsupport::joinedText(drawnOps(h));
  }
  EXPECT_EQ(wholeLines(h, "Select all"), 2u) << "both toolbars over long folders";
  EXPECT_EQ(wholeLines(h, [](std::string_view t) { return t.starts_with("NAME"); }), 2u);
}

// At the first window size at the Auto text size, with long listings (12 and 14 entries) and an
// upload running (its shelf in the rail), every pane keeps its header (title, subtitle and count
// badge) and the bridge names its buttons: with them each pane still shows whole rows, so nothing
// asks them to give way.
TEST_F(FileWorkspaceTest, AtTheFirstWindowSizeARunningUploadLeavesEveryHeaderAndCaption) {
  struct Case {
    int local, remote;
  };
  for (const Case c : {Case{12, 14}, Case{14, 12}, Case{14, 14}}) {
    SCOPED_TRACE(std::to_string(c.local) + " local and " + std::to_string(c.remote) + " remote entries");
    testing_support::KeyedPipe pipe;
    testsupport::TempDir folder, elsewhere;
    for (int i = 0; i < c.local; ++i) std::ofstream(folder.file(base::format("local-%02d.txt", i))) << "x";
    testing_support::HostInbox inbox(pipe);
    auto app = linkedWithFiles(pipe, saver_);
    app->files().localBrowse(folder.path(), "");
    std::vector<wire::DirEntry> entries;
    for (int i = 0; i < c.remote; ++i) entries.push_back({.Name = base::format("remote-%02d.txt", i), .Size = 1});
    answerListing(inbox, *app, std::move(entries));
    const endsSessions ending(*this, pipe);
    ASSERT_TRUE(heldUpload(pipe, elsewhere));
    auto view = filesUI();
    gx::Harness h({.size = tabArea({1280, 800}, 1)});
    for (int i = 0; i < 4; ++i) frame(h, *view, *app);
    const std::string localCount = base::format("%d ITEMS", c.local), remoteCount = base::format("%d ITEMS", c.remote);
    for (const std::string& text : {std::string("THIS COMPUTER"), std::string("Local workspace"),
                                    std::string("REMOTE FILES"), std::string("Remote host"), std::string("UPLOAD"),
                                    std::string("DOWNLOAD"), std::string("STOP ALL"), std::string("TRANSFERS")}) {
      EXPECT_EQ(wholeLines(h, text), 1u) << text << " in " << testsupport::joinedText(drawnOps(h));
    }
    if (localCount == remoteCount) {
      EXPECT_EQ(wholeLines(h, localCount), 2u) << "both count badges";
    } else {
      EXPECT_EQ(wholeLines(h, localCount), 1u) << "the local count badge";
      EXPECT_EQ(wholeLines(h, remoteCount), 1u) << "the remote count badge";
    }
    EXPECT_EQ(wholeLines(h, "Select all"), 2u) << "both toolbars";
    EXPECT_EQ(wholeLines(h, [](std::string_view t) { return t.starts_with("NAME"); }), 2u) << "both column titles";
    EXPECT_GE(wholeLines(h, [](std::string_view t) { return t.starts_with("local-"); }), 2u);
    EXPECT_GE(wholeLines(h, [](std::string_view t) { return t.starts_with("remote-"); }), 2u);
  }
}

// A running upload keeps its row in sight at the first window size at every text size: its name,
// its progress and its cancel, in the rail's shelf or under the panes.
TEST_F(FileWorkspaceTest, ARunningUploadKeepsItsRowInSightAtEveryTextSize) {
  testing_support::HostInbox inbox(pipe_);
  auto app = withFiles();
  answerListing(inbox, *app, {{.Name = "a.log", .Size = 1}, {.Name = "b.log", .Size = 1}});
  const xferRow row = heldUpload(pipe_, here_);
  ASSERT_TRUE(row);
  for (const double size : kUIScaleTable) {
    const float scale = float(size);
    SCOPED_TRACE(scale);
    auto view = filesUI();
    gx::Harness h({.size = tabArea({1280, 800}, scale), .metric = {.pxPerDp = scale, .pxPerSp = scale}});
    for (int i = 0; i < 4; ++i) frame(h, *view, *app);
    EXPECT_EQ(wholeLines(h, "big.bin"), 1u) << testsupport::joinedText(drawnOps(h));
    EXPECT_EQ(wholeLines(h, "0%"), 1u) << "its progress";
    const auto line = view->shelf->ctlOf.find(shelfKey{0, row.get()});
    ASSERT_NE(line, view->shelf->ctlOf.end()) << "the shelf drew no line for the upload";
    // Its bar lies inside the line's area as the list's clip leaves it, and its cancel is there.
    const gx::RectF shown = areaOf(h, line->second.tag.tag());
    const auto bars = testsupport::ofKind(drawnOps(h), gx::detail::OpKind::FillRoundRect);
    const auto bar = std::find_if(bars.begin(), bars.end(), [&](const testsupport::Drawn& d) {
      return d.color == paletteColor(Role::Track) && std::abs(d.rect.h() - 5 * scale) < 1 && shown.contains(d.rect.min);
    });
    ASSERT_NE(bar, bars.end()) << "no bar in the line's area " << shown.min.y << ".." << shown.max.y;
    EXPECT_LE(bar->rect.max.y, shown.max.y + 0.5f) << "the bar is cut";
    const gx::RectF cancel = areaOf(h, &line->second.cancel);
    EXPECT_FALSE(cancel.empty()) << "no cancel";
    EXPECT_GE(cancel.min.y, 0);
    EXPECT_LE(cancel.max.y, float(h.options().size.y));
  }
  pipe_.viewerEnd->holdWrites(false);
}

// Rows come before chrome: in the smallest window at the text sizes its header leaves room at,
// and with the largest text in a large one, each pane still shows whole rows of its folder, a few
// at the Auto size (the pane's parts and the bridge's captions give way first, and the shelf
// goes where the panes keep more rows). A Files tab without rows is of no use, however tidy its
// chrome.
TEST_F(FileWorkspaceTest, EachPaneShowsAFewWholeRowsAtTheSmallestSizes) {
  for (int i = 0; i < 30; ++i) std::ofstream(here_.file(base::format("local-%02d.txt", i))) << "x";
  testing_support::HostInbox inbox(pipe_);
  auto app = withFiles();
  std::vector<wire::DirEntry> entries;
  for (int i = 0; i < 30; ++i) entries.push_back({.Name = base::format("remote-%02d.txt", i), .Size = 1});
  answerListing(inbox, *app, std::move(entries));
  struct Case {
    const char* what;
    gx::Point windowPx;
    float scale;  // the text size: dp and sp alike
    size_t rows;  // whole rows each pane shows at least
  };
  const Case cases[] = {
      {"the smallest window", {680, 420}, 1.0f, size_t(kRowsBeforeChrome)},
      {"the smallest window, larger text", {680, 420}, 1.15f, 1},
      {"the smallest window, the middle text size", {680, 420}, 1.3f, 1},
      {"a large window, the largest text", {1600, 1000}, 1.6f, size_t(kPaneRowsKept)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto view = filesUI();
    gx::Harness h({.size = tabArea(c.windowPx, c.scale), .metric = {.pxPerDp = c.scale, .pxPerSp = c.scale}});
    for (int i = 0; i < 4; ++i) frame(h, *view, *app);
    const auto boxes = testsupport::textBoxes(h.ops());
    // Whole rows: the name's line (cut short with "…" in a narrow pane) is not cut by the list's
    // clip. The local folder holds the fixture's "docs", "alpha.txt" and "beta.txt" too.
    const auto localRow = [](std::string_view t) {
      return t.starts_with("local") || t == "docs" || t.starts_with("alpha") || t.starts_with("beta");
    };
    const auto remoteRow = [](std::string_view t) { return t.starts_with("remote"); };
    auto wholeRows = [&](const std::function<bool(std::string_view)>& inPane) {
      float lineHeight = 0;
      for (const auto& box : boxes)
        if (inPane(box.text)) lineHeight = std::max(lineHeight, box.box.h());
      size_t count = 0;
      for (const auto& box : boxes)
        if (inPane(box.text) && box.box.h() >= lineHeight - 0.5f) ++count;
      return count;
    };
    EXPECT_GE(wholeRows(localRow), c.rows) << testsupport::joinedText(drawnOps(h));
    EXPECT_GE(wholeRows(remoteRow), c.rows) << testsupport::joinedText(drawnOps(h));
    if (const auto clash = testsupport::firstOverlap(boxes)) {
      ADD_FAILURE() << "\"" << clash->first.text << "\" and \"" << clash->second.text << "\" are drawn over each other";
    }
  }
}

// The panes' titles and subtitles break only between their words, at the first window size and
// in the smallest window at every text size; where a word does not fit, the text is one line cut
// with "…" (a word broken in two reads as two words).
TEST_F(FileWorkspaceTest, PaneTitlesBreakOnlyBetweenWords) {
  testing_support::HostInbox inbox(pipe_);
  auto app = withFiles();
  answerListing(inbox, *app, {{.Name = "a.log", .Size = 1}});
  const std::vector<std::string> titles = {"THIS COMPUTER", "Local workspace", "REMOTE FILES", "Remote host"};
  std::set<std::string> words;
  for (const std::string& title : titles) {
    for (size_t at = 0; at < title.size();) {
      const size_t end = std::min(title.find(' ', at), title.size());
      words.insert(title.substr(at, end - at));
      at = end + 1;
    }
  }
  const auto pieceOfATitle = [&](std::string_view line) {
    return !line.empty() && std::any_of(titles.begin(), titles.end(), [&](const std::string& t) {
      return t.find(line) != std::string::npos;
    });
  };
  for (const gx::Point window : {gx::Point{1280, 800}, gx::Point{680, 420}}) {
    for (const double size : kUIScaleTable) {
      const float scale = float(size);
      SCOPED_TRACE(std::to_string(window.x) + "x" + std::to_string(window.y) + " at " + std::to_string(scale));
      auto view = filesUI();
      gx::Harness h({.size = tabArea(window, scale), .metric = {.pxPerDp = scale, .pxPerSp = scale}});
      for (int i = 0; i < 4; ++i) frame(h, *view, *app);
      const auto lines = testsupport::textBoxes(h.ops());
      size_t titleLines = 0;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (!pieceOfATitle(lines[i].text)) continue;
        ++titleLines;
        // A line cut to its room is followed by "…" on the same line and may end inside a word.
        const bool cut = i + 1 < lines.size() && lines[i + 1].text == "\u2026" &&
                         lines[i + 1].box.min.y == lines[i].box.min.y;
        std::string_view line = lines[i].text;
        for (size_t at = 0; at < line.size();) {
          const size_t end = std::min(line.find(' ', at), line.size());
          const std::string word(line.substr(at, end - at));
          at = end + 1;
          if (word.empty() || words.contains(word)) continue;
          EXPECT_TRUE(cut && at >= line.size()) << "\"" << word << "\" of \"" << line << "\" is a piece of a word";
        }
      }
      if (window.x == 1280 && size == 1.0) {
        EXPECT_GE(titleLines, 4u) << "the panes' titles: " << testsupport::joinedText(drawnOps(h)).substr(0, 600);
      }
    }
  }
}

// A host's reason of 3 KiB for a refused download: the remote pane's note takes at most two lines,
// the second ending in "…", and leaves the pane its title, its path row and its buttons; the
// session log has the whole reason.
TEST_F(FileWorkspaceTest, ALongNoteTakesTwoLinesAndLeavesThePaneItsParts) {
  testing_support::HostInbox inbox(pipe_);
  auto app = withFiles();
  std::vector<wire::DirEntry> entries;
  for (int i = 0; i < 14; ++i) entries.push_back({.Name = base::format("remote-%02d.txt", i), .Size = 1});
  answerListing(inbox, *app, std::move(entries));
  std::string reason;
  for (int i = 0; reason.size() < 3 * 1024; ++i) reason += base::format("reason%04d ", i);
  wire::Msg refused{.Kind = "fs-error"};
  refused.Name = "report.pdf";
  refused.Error = reason;
  app->onCtrl(refused);
  ASSERT_FALSE(app->remotePaneSnapshot().note.empty());
  const auto log = app->logSnapshot();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return line == "remote: report.pdf: " + reason;
  })) << "the session log has the whole reason";
  for (const double size : {1.0, 1.6}) {
    const float scale = float(size);
    SCOPED_TRACE(scale);
    auto view = filesUI();
    gx::Harness h({.size = tabArea({1280, 800}, scale), .metric = {.pxPerDp = scale, .pxPerSp = scale}});
    for (int i = 0; i < 4; ++i) frame(h, *view, *app);
    const auto lines = testsupport::textBoxes(h.ops());
    std::vector<size_t> noteLines;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text.starts_with("report.pdf: ") || lines[i].text.starts_with("reason")) noteLines.push_back(i);
    }
    ASSERT_FALSE(noteLines.empty()) << "no note drawn: " << testsupport::joinedText(drawnOps(h));
    EXPECT_LE(noteLines.size(), 2u) << testsupport::joinedText(drawnOps(h));
    const size_t last = noteLines.back();
    ASSERT_LT(last + 1, lines.size());
    EXPECT_EQ(lines[last + 1].text, "\u2026") << "the note's last line ends in an ellipsis";
    // The title on one line or two (a narrow pane breaks it between its words).
    EXPECT_EQ(wholeLines(h, [](std::string_view t) { return t == "REMOTE FILES" || t == "REMOTE"; }), 1u)
        << testsupport::joinedText(drawnOps(h));
    EXPECT_EQ(wholeLines(h, "14 ITEMS"), 1u) << "the count badge";
    if (size == 1.0) {
      EXPECT_EQ(wholeLines(h, "Select all"), 2u) << "both toolbars";
    }
    EXPECT_FALSE(areaOf(h, &view->remote->crumbs.pencil).empty()) << "the remote path row's pencil";
    EXPECT_TRUE(shows(h, "srv")) << "the remote path row's folder";
    EXPECT_GE(wholeLines(h, [](std::string_view t) { return t.starts_with("remote-"); }), 1u);
  }
}

TEST_F(FileWorkspaceTest, TheHotBorderEndsOneFrameAfterTheDrag) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1200, 800}});
  frame(h, *view, *app);
  EXPECT_TRUE(hotBorders(h).empty());

  // A local row reports its drag during a frame; the next frame lights the remote pane only.
  view->dragSideSet = kDragSideLocal;
  frame(h, *view, *app);
  const auto lit = hotBorders(h);
  ASSERT_EQ(lit.size(), 1u);
  const gx::RectF remotePane = areaOf(h, view->remote->dnd.menuTag.tag());
  EXPECT_TRUE(remotePane.contains(mid(lit[0].rect))) << "the border goes round the remote pane";
  frame(h, *view, *app);
  EXPECT_TRUE(hotBorders(h).empty()) << "no report, no border";
}

TEST_F(FileWorkspaceTest, ASecondaryPressAsksForTheRowMenuOnlyWithASelection) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1200, 800}});
  frame(h, *view, *app);
  const auto at = h.pointOn(view->local->dnd.menuTag.tag());
  ASSERT_TRUE(at);
  auto pressAt = [&](uint8_t button, gx::PointF where) {
    h.press(where, button);
    frame(h, *view, *app);
    h.release(where, button);
    frame(h, *view, *app);
  };

  pressAt(gx::kButtonSecondary, *at);
  EXPECT_FALSE(view->rowMenuOpen) << "nothing selected";

  view->local->sel = {"beta.txt", "not-here"};
  pressAt(gx::kButtonSecondary, *at);
  EXPECT_TRUE(view->rowMenuOpen);
  EXPECT_FALSE(view->rowMenuRemote);
  const gx::RectF pane = areaOf(h, view->local->dnd.menuTag.tag());
  EXPECT_EQ(view->rowMenuAt.x, at->x - pane.min.x) << "asked for at the pointer, in the pane's own place";
  EXPECT_EQ(view->rowMenuAt.y, at->y - pane.min.y);

  // The open card now lies at the pointer and keeps its presses: press beside it, in the header.
  pressAt(gx::kButtonPrimary, pane.min + gx::PointF{20, 20});
  EXPECT_FALSE(view->rowMenuOpen) << "another button closes it";
}

TEST_F(FileWorkspaceTest, AListingErrorTakesThePlaceOfTheRows) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1200, 800}});
  app->files().localBrowse(here_.file("missing"), "");
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "Could not load this folder")) << testsupport::joinedText(drawnOps(h));
  EXPECT_FALSE(app->files().view().local.err.empty());
  EXPECT_FALSE(shows(h, "3 ITEMS")) << "no rows are counted for a folder that did not list";
}

TEST(PaneDropPlan, RowsOfTheOtherPaneGoIntoTheFolderRowUnderThePointerOrThePanesFolder) {
  std::vector<wire::DirEntry> rows{{.Name = "Docs", .IsDir = true}, {.Name = "notes.txt"}};
  struct kase {
    bool remote;
    std::string path;
    size_t paths, entries;
    int folder;
    paneDropPlan want;
  };
  const kase cases[] = {
      {true, "C:\\Users", 2, 0, 0, {paneDropPlan::Upload, "C:\\Users\\Docs"}},
      {true, "/", 1, 0, 0, {paneDropPlan::Upload, "/Docs"}},
      {true, "C:\\Users", 1, 0, -1, {paneDropPlan::Upload, ""}},     // no folder row: the pane's folder
      {true, "C:\\Users", 1, 0, 1, {paneDropPlan::Upload, ""}},      // a file row is no folder
      {true, "C:\\Users", 1, 0, 9, {paneDropPlan::Upload, ""}},      // outside the rows: none
      {false, "/home/ann", 0, 3, 0, {paneDropPlan::Download, "/home/ann/Docs"}},
      {false, "/home/ann", 0, 3, -1, {paneDropPlan::Download, ""}},
      {false, "/home/ann", 2, 0, 0, {}},                          // paths on the local pane
      {true, "/", 0, 2, 0, {}},                                    // entries on the remote pane
      {true, "/", 0, 0, 0, {}},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(planPaneDrop(k.remote, k.path, rows, k.paths, k.entries, k.folder), k.want)
        << (k.remote ? "remote " : "local ") << k.path << " folder " << k.folder;
  }
}

TEST(PaneDropPlan, OnlyTheOtherPanesDragLightsAPane) {
  EXPECT_TRUE(paneIsHot(true, kDragSideLocal));
  EXPECT_TRUE(paneIsHot(false, kDragSideRemote));
  EXPECT_FALSE(paneIsHot(true, kDragSideRemote));
  EXPECT_FALSE(paneIsHot(false, kDragSideLocal));
  EXPECT_FALSE(paneIsHot(true, 0));
}

}  // namespace
}  // namespace viewerapp::testing_window
