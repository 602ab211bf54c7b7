// The path row and the pane keys through the tab's frame, over a real local folder and a remote
// listing the test answers as the host: crumbs drawn and clicked, the last crumb and the drive
// list showing the editor, the chevrons moving two items; type-ahead on the harness's clock, Page
// Down, Backspace only with rows, Return into a folder, Shift+Ctrl+C on the clipboard, and Ctrl+C
// in the remote pane with Ctrl+V in the local one downloading once; Ctrl+X and Ctrl+V asking for
// the move, and Ctrl+C forgetting the cut.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "viewerapp/files/crumbs.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/pane_keys.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/path_row.h"

namespace viewerapp::testing_window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::eventually;

class PathRowTest : public WindowTest {
 protected:
  ~PathRowTest() override { endSessions(); }

  // A linked session with the files object; the local pane lists `localDir`, the remote pane
  // the entries the test gives as the host's answer to the first listing.
  std::shared_ptr<App> withFiles(const std::string& localDir, std::string remotePath = "",
                                 std::vector<wire::DirEntry> remoteEntries = {}) {
    auto app = linkedWithFiles(pipe_, saver_);
    wire::Msg listing = msg("fs-listing");
    EXPECT_TRUE(eventually([&] {
      for (const wire::Msg& m : inbox_.sent()) {
        if (m.Kind == "fs-list") listing.ID = m.ID;
      }
      return listing.ID != 0;
    }));
    listing.Path = std::move(remotePath);
    listing.Entries = std::move(remoteEntries);
    app->onCtrl(listing);
    app->files().localBrowse(localDir, "");
    return app;
  }
  // A frame that first gives the pane's keys the focus, as a click on one of its rows does.
  static void focusFrame(gx::Harness& h, ui& view, App& app, paneKeys& keys) {
    h.frame([&](gx::Frame& f) {
      focusPane(f.context(), keys);
      view.layout(app, f.context());
    });
  }
  // A key pressed and released: the window takes the press and the release in separate frames.
  static void key(gx::Harness& h, ui& view, App& app, gx::Key k, uint8_t mods = 0) {
    h.key(k, mods);
    frame(h, view, app);
    frame(h, view, app);
  }
  static void settle(gx::Harness& h, ui& view, App& app) {
    for (int i = 0; i < 3; ++i) frame(h, view, app);
  }

  // The crumbs of its path must fit the panes' width, however long $TMPDIR is.
  testsupport::TempDir here_{testsupport::kShortTempParent};
  testsupport::TempDir transfersDir_;
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
  testing_support::KeyedPipe pipe_;
  testing_support::HostInbox inbox_{pipe_};
};

// The index of the crumb named `name` among the crumbs of `path`.
size_t crumbNamed(const std::string& path, const std::string& name) {
  const auto crumbs = splitCrumbs(path, "/");
  for (size_t i = 0; i < crumbs.size(); ++i) {
    if (crumbs[i].Name == name) return i;
  }
  ADD_FAILURE() << name << " is no crumb of " << path;
  return 0;
}

TEST_F(PathRowTest, CrumbsAreDrawnAndAClickBrowsesThere) {
  const std::string deep = here_.file("a/b");
  fs::create_directories(deep);
  auto app = withFiles(deep);
  auto view = filesUI();
  gx::Harness h({.size = {1600, 800}});
  settle(h, *view, *app);
  ASSERT_EQ(app->files().view().local.path, deep);
  for (const char* name : {"a", "b"}) EXPECT_TRUE(shows(h, name)) << testsupport::joinedText(drawnOps(h));
  EXPECT_TRUE(areaOf(h, &view->local->goBtn).empty()) << "crumbs, not the editor";
  {
    // Between the header and the toolbar; the current folder stands out from its ancestors.
    const auto all = drawnOps(h);
    const auto title = textOp(all, "THIS COMPUTER"), tools = textOp(all, "Select all");
    const auto ancestor = textOp(all, "a"), current = textOp(all, "b");
    ASSERT_TRUE(title && tools && ancestor && current);
    EXPECT_GT(current->second.rect.min.y, title->second.rect.min.y);
    EXPECT_LT(current->second.rect.min.y, tools->second.rect.min.y);
    EXPECT_EQ(current->second.color, paletteColor(Role::Text));
    EXPECT_EQ(ancestor->second.color, paletteColor(Role::MutedText));
    // The row holds 2n - 1 items for n crumbs, a separator between every two of them, the root
    // crumb "/" included: "/ / tmp / … / a / b".
    const std::vector<crumb> crumbs = splitCrumbs(deep, "/");
    ASSERT_GE(crumbs.size(), 3u);
    std::vector<std::string> want;
    for (size_t i = 0; i < crumbs.size(); ++i) {
      if (i > 0) want.push_back("/");
      want.push_back(crumbs[i].Name);
    }
    // The local pane's row: the texts on the current crumb's line, up to and with it.
    const gx::RectF at = current->second.rect;
    std::vector<std::pair<float, std::string>> row;
    for (const auto& d : all) {
      if (d.kind == gx::detail::OpKind::Text && std::abs(d.rect.min.y - at.min.y) < 2 && d.rect.min.x <= at.min.x)
        row.push_back({d.rect.min.x, d.text});
    }
    std::sort(row.begin(), row.end());
    std::vector<std::string> shown;
    for (const auto& [x, text] : row) shown.push_back(text);
    EXPECT_EQ(shown, want) << testsupport::joinedText(all);
  }
  // A crumb under the pointer turns to the accent.
  const auto onA = h.pointOn(&view->local->crumbs.btns[crumbNamed(deep, "a")]);
  ASSERT_TRUE(onA);
  h.move(*onA);
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(textOp(drawnOps(h), "a")->second.color, paletteColor(Role::Accent));

  view->local->sel = {"something"};
  clickOn(h, *view, *app, &view->local->crumbs.btns[crumbNamed(deep, "a")]);
  settle(h, *view, *app);
  EXPECT_EQ(app->files().view().local.path, here_.file("a"));
  EXPECT_TRUE(view->local->sel.empty()) << "browsing by a crumb clears the selection";

  // The last crumb is the folder itself: a click on it opens the editor with the path.
  tap(h, *view, *app, &view->local->crumbs.btns[crumbNamed(here_.file("a"), "a")]);
  EXPECT_TRUE(view->local->crumbs.edit);
  EXPECT_EQ(view->local->pathEd.editor.text(), here_.file("a"));
  EXPECT_FALSE(areaOf(h, &view->local->goBtn).empty()) << "the editor row has its Go button";
  EXPECT_TRUE(shows(h, "Go"));

  // The pencil switches back to the crumbs.
  tap(h, *view, *app, &view->local->crumbs.pencil);
  EXPECT_FALSE(view->local->crumbs.edit);
  EXPECT_TRUE(areaOf(h, &view->local->goBtn).empty());
}

TEST_F(PathRowTest, TheDriveListShowsTheEditor) {
  auto app = withFiles(here_.path());
  auto view = filesUI();
  gx::Harness h({.size = {1600, 800}});
  settle(h, *view, *app);
  ASSERT_EQ(app->files().view().remote.path, "");
  EXPECT_FALSE(view->remote->crumbs.edit);
  EXPECT_FALSE(areaOf(h, &view->remote->goBtn).empty()) << "no crumbs at the drive list: the editor row";
  EXPECT_TRUE(view->remote->crumbs.btns.empty()) << "no crumb was ever made";
  EXPECT_TRUE(areaOf(h, &view->local->goBtn).empty());
}

TEST_F(PathRowTest, ChevronsScrollTheCrumbsTwoItems) {
  std::string deep = here_.path();
  for (int i = 0; i < 12; ++i) deep += "/level-" + std::to_string(i);
  fs::create_directories(deep);
  auto app = withFiles(deep);
  auto view = filesUI();
  gx::Harness h({.size = {700, 900}});  // stacked panes, too narrow for every crumb
  settle(h, *view, *app);
  crumbBar& bar = view->local->crumbs;
  ASSERT_TRUE(bar.hasBack) << "the deepest level is in view, the root is not";
  EXPECT_FALSE(bar.hasFwd);
  EXPECT_TRUE(shows(h, "level-11"));
  const int atEnd = bar.list.position.first;

  // A click acts in the frame after its release; the chevrons it calls for are drawn one later.
  auto click = [&](gx::Clickable& chevron) {
    tap(h, *view, *app, &chevron);
    frame(h, *view, *app);
  };
  click(bar.back);
  EXPECT_EQ(bar.list.position.first, atEnd - kCrumbScrollItems);
  EXPECT_TRUE(bar.hasFwd);
  ASSERT_FALSE(areaOf(h, &bar.fwd).empty()) << "the forward chevron is drawn once there is more after";

  click(bar.back);
  EXPECT_EQ(bar.list.position.first, atEnd - 2 * kCrumbScrollItems);

  click(bar.fwd);
  EXPECT_EQ(bar.list.position.first, atEnd - kCrumbScrollItems);
  click(bar.fwd);
  EXPECT_EQ(bar.list.position.first, atEnd);
  // The end first stood partly scrolled: one more click shows all of the last crumb again.
  if (bar.hasFwd) click(bar.fwd);
  EXPECT_FALSE(bar.hasFwd);
  EXPECT_EQ(bar.list.position.first, atEnd);
  EXPECT_TRUE(bar.list.position.atEnd);
}

TEST_F(PathRowTest, TypeAheadAndPageDownOnTheFramesClock) {
  for (const char* name : {"bin", "boot", "build", "c1", "c2", "c3", "c4", "c5", "c6", "c7"}) {
    std::ofstream(here_.file(name)) << name;
  }
  auto app = withFiles(here_.path());
  auto view = filesUI();
  gx::Harness h({.size = {1600, 800}});
  settle(h, *view, *app);
  focusFrame(h, *view, *app, view->local->keys);

  key(h, *view, *app, gx::Key::Home);
  EXPECT_EQ(view->local->sel, (std::set<std::string>{"bin"}));
  key(h, *view, *app, gx::Key::B);
  EXPECT_EQ(view->local->sel, (std::set<std::string>{"boot"}));
  h.clock().advance(1500ms);
  key(h, *view, *app, gx::Key::B);
  EXPECT_EQ(view->local->sel, (std::set<std::string>{"build"})) << "after a pause b moves on";
  h.clock().advance(200ms);
  key(h, *view, *app, gx::Key::B);
  EXPECT_EQ(view->local->sel, (std::set<std::string>{"build"})) << "\"bb\" matches nothing";

  h.clock().advance(2s);
  key(h, *view, *app, gx::Key::Home);
  key(h, *view, *app, gx::Key::B);
  h.clock().advance(300ms);
  key(h, *view, *app, gx::Key::U);
  EXPECT_EQ(view->local->sel, (std::set<std::string>{"build"})) << "b then u within the second";

  for (int i = 0; i < 3; ++i) key(h, *view, *app, gx::Key::Down);  // row 5 of 10
  EXPECT_EQ(view->local->anchor, 5);
  key(h, *view, *app, gx::Key::PageDown);
  EXPECT_EQ(view->local->anchor, 9);
  EXPECT_EQ(view->local->sel, (std::set<std::string>{"c7"}));
  // All ten rows fit, so the list cannot scroll: the moved-to row is simply in view.
  EXPECT_EQ(view->local->list.list.position.first, 0);
  EXPECT_FALSE(areaOf(h, &view->local->rows.at(9).click).empty()) << "the selected row is drawn";
}

TEST_F(PathRowTest, BackspaceGoesUpOnlyWithRowsAndReturnOpensAFolder) {
  const std::string empty = here_.file("outer/empty");
  fs::create_directories(empty);
  std::ofstream(here_.file("outer/note.txt")) << "x";
  auto app = withFiles(empty);
  auto view = filesUI();
  gx::Harness h({.size = {1600, 800}});
  settle(h, *view, *app);
  focusFrame(h, *view, *app, view->local->keys);
  key(h, *view, *app, gx::Key::Backspace);
  settle(h, *view, *app);
  EXPECT_EQ(app->files().view().local.path, empty) << "no rows, no key: the folder stays";

  clickOn(h, *view, *app, &view->local->upBtn);  // the pointer still works
  settle(h, *view, *app);
  ASSERT_EQ(app->files().view().local.path, here_.file("outer"));

  focusFrame(h, *view, *app, view->local->keys);
  key(h, *view, *app, gx::Key::End);  // note.txt, after the folder
  ASSERT_EQ(view->local->sel, (std::set<std::string>{"note.txt"}));
  key(h, *view, *app, gx::Key::Enter);
  settle(h, *view, *app);
  EXPECT_EQ(app->files().view().local.path, here_.file("outer")) << "Return on a file does nothing";

  key(h, *view, *app, gx::Key::Home);
  ASSERT_EQ(view->local->sel, (std::set<std::string>{"empty"}));
  key(h, *view, *app, gx::Key::Enter);
  settle(h, *view, *app);
  EXPECT_EQ(app->files().view().local.path, empty);
  EXPECT_TRUE(view->local->sel.empty()) << "opening a folder clears the selection";

  clickOn(h, *view, *app, &view->local->upBtn);
  settle(h, *view, *app);
  focusFrame(h, *view, *app, view->local->keys);
  key(h, *view, *app, gx::Key::Backspace);
  settle(h, *view, *app);
  EXPECT_EQ(app->files().view().local.path, here_.path()) << "with rows, Backspace is the up button";
}

TEST_F(PathRowTest, ShiftCtrlCCopiesTheFolderOrTheSelectedPaths) {
  for (const char* name : {"a.txt", "b.txt"}) std::ofstream(here_.file(name)) << name;
  auto app = withFiles(here_.path());
  auto view = filesUI();
  gx::Harness h({.size = {1600, 800}});
  settle(h, *view, *app);
  focusFrame(h, *view, *app, view->local->keys);
  key(h, *view, *app, gx::Key::C, gx::kModCtrl | gx::kModShift);
  EXPECT_EQ(h.clipboardText, here_.path()) << "nothing selected: the folder";

  key(h, *view, *app, gx::Key::A, gx::kModCtrl);  // select all, through its button
  frame(h, *view, *app);
  ASSERT_EQ(view->local->sel.size(), 2u);
  key(h, *view, *app, gx::Key::C, gx::kModCtrl | gx::kModShift);
  EXPECT_EQ(h.clipboardText, here_.file("a.txt") + "\n" + here_.file("b.txt"));
}

TEST_F(PathRowTest, CtrlCInTheRemotePaneAndCtrlVInTheLocalOneDownloadOnce) {
  auto app = withFiles(here_.path(), "/srv/data", {{.Name = "report.pdf", .Size = 10}});
  auto view = filesUI();
  gx::Harness h({.size = {1600, 800}});
  settle(h, *view, *app);
  ASSERT_EQ(app->files().view().remote.path, "/srv/data");
  Files& files = static_cast<Files&>(app->files());

  focusFrame(h, *view, *app, view->remote->keys);
  key(h, *view, *app, gx::Key::Down);
  ASSERT_EQ(view->remote->sel, (std::set<std::string>{"report.pdf"}));
  key(h, *view, *app, gx::Key::C, gx::kModCtrl);
  EXPECT_EQ(view->xferClipFrom, 2);

  // Pasting back into the remote pane copies nothing.
  key(h, *view, *app, gx::Key::V, gx::kModCtrl);
  settle(h, *view, *app);
  EXPECT_TRUE(files.transfers().views().empty());

  focusFrame(h, *view, *app, view->local->keys);
  std::ofstream(here_.file("x")) << "x";  // the local pane needs a row to take keys
  app->files().localBrowse(here_.path(), "");
  settle(h, *view, *app);
  key(h, *view, *app, gx::Key::V, gx::kModCtrl);
  settle(h, *view, *app);
  ASSERT_TRUE(eventually([&] { return !files.transfers().views().empty(); }));
  const auto rows = files.transfers().views();
  ASSERT_EQ(rows.size(), 1u) << "one click of the download button";
  EXPECT_EQ(rows[0].dir, xferDir::Download);
}

TEST_F(PathRowTest, CtrlXThenCtrlVInTheOtherPaneAsksForTheMoveAndCtrlCForgetsTheCut) {
  std::ofstream(here_.file("x")) << "x";
  auto app = withFiles(here_.path(), "/srv/data", {{.Name = "report.pdf", .Size = 10}, {.Name = "z.txt"}});
  auto view = filesUI();
  gx::Harness h({.size = {1600, 800}});
  settle(h, *view, *app);
  Files& files = static_cast<Files&>(app->files());

  focusFrame(h, *view, *app, view->remote->keys);
  key(h, *view, *app, gx::Key::Home);
  key(h, *view, *app, gx::Key::X, gx::kModCtrl);
  ASSERT_TRUE(files.cut());
  EXPECT_EQ(files.cutNamesFor(true, "/srv/data"), (std::set<std::string>{"report.pdf"}));
  EXPECT_EQ(view->xferClipFrom, 0);

  focusFrame(h, *view, *app, view->local->keys);
  key(h, *view, *app, gx::Key::V, gx::kModCtrl);
  ASSERT_TRUE(view->pendMove) << "the move waits for its confirmation";
  EXPECT_FALSE(view->pendMove->destRemote);
  EXPECT_EQ(view->pendMove->destDir, here_.path());
  EXPECT_TRUE(files.transfers().views().empty()) << "nothing moves before the confirmation";
  tap(h, *view, *app, &view->mvNoBtn);

  focusFrame(h, *view, *app, view->remote->keys);
  key(h, *view, *app, gx::Key::C, gx::kModCtrl);
  EXPECT_FALSE(files.cut()) << "a copy forgets the cut";
  EXPECT_EQ(view->xferClipFrom, 2);
}

}  // namespace
}  // namespace viewerapp::testing_window
