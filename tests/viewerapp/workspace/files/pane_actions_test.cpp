// The file panes' actions through their clickables (the panes themselves are drawn by the files
// workspace): select all over the visible entries only, delete taking selected entries the filter
// hides, rename needing exactly one visible selection, a path suggestion that clears the pane's
// selection, the row menu's open and copy path; and the transfer shelf's controls over real rows,
// drawn as lines whose tags take the pointer.
#include <filesystem>
#include <fstream>

#include "platform/fake_opener.h"
#include "support/temp_dir.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/kit/system_open.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/transfer_shelf.h"
#include "viewerapp/workspace/files/xfer_rows.h"

namespace viewerapp::testing_window {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

class PaneActionTest : public WindowTest {
 protected:
  PaneActionTest() {
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.log", ".profile"}) std::ofstream(here_.file(name)) << name;
    fs::create_directories(here_.file("docs"));
    useSystemOpener(&opener_);
  }
  ~PaneActionTest() override {
    endSessions();
    useSystemOpener(nullptr);
  }

  std::shared_ptr<App> withFiles() {
    AppServices with = services();
    with.makeFiles = filesWith({.saver = &saver_});
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    app->files().localBrowse(here_.path(), "");
    return app;
  }
  // A tab showing the files workspace, where the panes' controls live.

  // Clicks a clickable from code and runs the frame that acts on it.
  static void press(gx::Harness& h, ui& view, App& app, gx::Clickable& button) {
    button.click();
    frame(h, view, app);
  }

  testsupport::TempDir here_;
  testsupport::TempDir transfersDir_;
  // The rows these sessions leave unfinished are saved here, not in the shared test file.
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
  platform::FakeOpener opener_;
};

TEST_F(PaneActionTest, SelectAllRenameAndDeleteWorkOnWhatTheFilterShows) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);

  view->local->filterEd.editor.setText("txt");
  press(h, *view, *app, view->local->allBtn);
  EXPECT_EQ(view->local->sel, (std::set<std::string>{"alpha.txt", "beta.txt"})) << "hidden and filtered entries stay out";
  press(h, *view, *app, view->local->allBtn);
  EXPECT_TRUE(view->local->sel.empty()) << "a second press clears what it selected";

  // Rename: two visible selected do nothing; one selected that the filter hides does nothing.
  view->local->sel = {"alpha.txt", "beta.txt"};
  press(h, *view, *app, view->local->renBtn);
  EXPECT_FALSE(view->pendText);
  view->local->sel = {"gamma.log"};
  press(h, *view, *app, view->local->renBtn);
  EXPECT_FALSE(view->pendText);
  view->local->sel = {"gamma.log", "beta.txt"};
  press(h, *view, *app, view->local->renBtn);
  ASSERT_TRUE(view->pendText) << "exactly one visible entry is selected";
  EXPECT_EQ(view->pendText->orig, "beta.txt");
  EXPECT_EQ(view->textEd.editor.text(), "beta.txt");
  EXPECT_TRUE(shows(h, "Rename"));
  press(h, *view, *app, view->textCancelBtn);

  // Delete takes the hidden-by-filter selection too, and the confirmation deletes both.
  press(h, *view, *app, view->local->delBtn);
  ASSERT_TRUE(view->pendDel);
  EXPECT_TRUE(shows(h, "Delete 2 item(s) on this computer?")) << testsupport::joinedText(drawnOps(h));
  press(h, *view, *app, view->delConfirmBtn);
  EXPECT_TRUE(eventually([&] { return !fs::exists(here_.file("gamma.log")) && !fs::exists(here_.file("beta.txt")); }));
  EXPECT_TRUE(fs::exists(here_.file("alpha.txt")));

  // New folder keeps the field's text from before.
  view->textEd.editor.setText("kept");
  press(h, *view, *app, view->local->newBtn);
  ASSERT_TRUE(view->pendText);
  EXPECT_EQ(view->pendText->kind, 0);
  EXPECT_EQ(view->textEd.editor.text(), "kept");
}

TEST_F(PaneActionTest, ASuggestionBrowsesAndClearsThatPanesSelection) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  view->local->sel = {"alpha.txt"};
  view->local->pathEd.editor.setText(here_.path() + "/do");
  frame(h, *view, *app);
  ASSERT_EQ(view->local->sug, std::vector<std::string>{here_.file("docs")});
  ASSERT_EQ(view->local->sugBtns.size(), 1u);
  press(h, *view, *app, view->local->sugBtns[0]);
  EXPECT_TRUE(view->local->sel.empty());
  EXPECT_TRUE(view->local->sug.empty());
  EXPECT_EQ(app->files().view().local.path, here_.file("docs"));
  EXPECT_EQ(view->local->pathEd.editor.text(), here_.file("docs"));
}

TEST_F(PaneActionTest, TheRowMenuOpensAndCopiesTheSelection) {
  auto app = withFiles();
  auto view = filesUI();
  gx::Harness h({.size = {1000, 700}});
  frame(h, *view, *app);
  view->rowMenuOpen = true;
  view->rowMenuRemote = false;
  view->local->sel = {"alpha.txt", "gamma.log"};
  press(h, *view, *app, view->rmCopy);
  EXPECT_FALSE(view->rowMenuOpen);
  EXPECT_EQ(h.clipboardText, here_.file("alpha.txt") + "\n" + here_.file("gamma.log"));

  press(h, *view, *app, view->rmOpen);
  EXPECT_TRUE(opener_.opened().empty()) << "two selected: no single target";
  view->local->sel = {"alpha.txt"};
  press(h, *view, *app, view->rmOpen);
  EXPECT_EQ(opener_.opened(), std::vector<std::string>{here_.file("alpha.txt")});
  view->local->sel = {"docs"};
  press(h, *view, *app, view->rmOpen);
  EXPECT_EQ(app->files().view().local.path, here_.file("docs"));
  EXPECT_TRUE(view->local->sel.empty());
}

// "Rename" and "Delete" of the row menu press the pane's own button, which acts at the start of
// the next frame: the frame that took the menu's click asks for that frame, so an idle window
// shows the dialog without waiting for the pointer to move.
TEST_F(PaneActionTest, TheRowMenusRenameAndDeleteAskForTheFrameThatOpensTheirDialog) {
  struct Case {
    const char* row;
    gx::Clickable ui::*menuRow;
    bool (*dialogOpen)(const ui&);
  };
  const Case cases[] = {
      {"Rename", &ui::rmRename, [](const ui& v) { return v.pendText.has_value(); }},
      {"Delete", &ui::rmDelete, [](const ui& v) { return v.pendDel.has_value(); }},
  };
  for (const Case& c : cases) {
    auto app = withFiles();
    auto view = filesUI();
    gx::Harness h({.size = {1000, 700}});
    frame(h, *view, *app);
    frame(h, *view, *app);
    ASSERT_FALSE(h.core().wantsFrame()) << c.row << ": the window is idle before the menu's click";
    view->rowMenuOpen = true;
    view->rowMenuRemote = false;
    view->local->sel = {"alpha.txt"};
    press(h, *view, *app, (*view).*c.menuRow);
    EXPECT_FALSE(view->rowMenuOpen) << c.row;
    EXPECT_TRUE(h.core().wantsFrame()) << c.row << ": the click asked for no frame, so nothing shows until input comes";
    frame(h, *view, *app);
    EXPECT_TRUE(c.dialogOpen(*view)) << c.row << ": the next frame opens the dialog";
  }
}

// The shelf over real rows of the transfer list (queued downloads: no link runs them), each line
// drawn by its own row function after the frame, as the files workspace draws them.
class ShelfTest : public PaneActionTest {
 protected:
  void shelfFrame(gx::Harness& h, ui& view, App& app) {
    h.frame([&](gx::Frame& f) {
      view.layout(app, f.context());
      gx::Context& ctx = f.context();
      int y = 0;
      const auto groups = groupXfers(view.files->transfers().views());
      for (const shelfLine& line : flattenShelf(groups, view.shelf->openBatches)) {
        shelfCtl& ctl = view.shelf->ctlOf[line.key];
        auto at = ctx.ops.pushOffset({100, float(300 + y)});  // clear of the top bar and its menus
        gx::Context row = ctx.withConstraints({{0, 0}, {600, 200}});
        const gx::Dims d = line.isGroup ? xferGroupRow(view.th, line.group, view.shelf->openBatches.contains(line.key.batch),
                                                       &ctl.open, &ctl, ctl.tag.tag(), row)
                                        : xferSingleRow(view.th, &ctl, ctl.tag.tag(), view.shelf->sel.contains(line.key.row),
                                                  row, line.row);
        y += d.h;
      }
    });
  }
  void clickTag(gx::Harness& h, ui& view, App& app, gx::Tag tag, uint8_t button = gx::kButtonPrimary) {
    auto clicked = h.clickOn(tag, button);
    ASSERT_TRUE(clicked) << clicked.error().text();
    shelfFrame(h, view, app);
    shelfFrame(h, view, app);
  }
};

TEST_F(ShelfTest, LinesCancelExpandSelectAndSetPriorities) {
  auto app = withFiles();
  Files& files = *files_;
  transferQueue& queue = files.transfers();
  const batchTag batch = files.newBatch("");
  auto a = queue.enqueueDownload("/srv", "a.bin", here_.file("a.bin"), 10, static_cast<int>(batch.id), "");
  auto b = queue.enqueueDownload("/srv", "b.bin", here_.file("b.bin"), 10, static_cast<int>(batch.id), "");
  auto single = queue.enqueueDownload("/srv", "c.bin", here_.file("c.bin"), 10, 0, "");
  // A row's state as the list shows it (read under the list's lock).
  auto stateOf = [&](const xferRow& row) {
    for (const auto& v : queue.views()) {
      if (v.ptr == row) return v.state;
    }
    return xferState::Error;
  };
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  shelfFrame(h, *view, *app);
  EXPECT_TRUE(shows(h, "2 files"));
  EXPECT_TRUE(shows(h, "0 / 2"));
  ASSERT_EQ(view->shelf->ctlOf.size(), 2u);

  // Expanding the group shows its rows, each with controls of its own.
  clickTag(h, *view, *app, &view->shelf->ctlOf[shelfKey{batch.id, nullptr}].open);
  shelfFrame(h, *view, *app);
  EXPECT_TRUE(view->shelf->openBatches.contains(batch.id));
  EXPECT_TRUE(shows(h, "a.bin"));
  EXPECT_NE(testsupport::joinedText(drawnOps(h)).find("▾"), std::string::npos) << "the expanded mark";
  ASSERT_EQ(view->shelf->ctlOf.size(), 4u);

  // A press selects a row; a secondary press opens the priority menu for the queued selection.
  clickTag(h, *view, *app, view->shelf->ctlOf[shelfKey{0, a.get()}].tag.tag());
  EXPECT_TRUE(view->shelf->sel.contains(a.get()));
  clickTag(h, *view, *app, view->shelf->ctlOf[shelfKey{0, single.get()}].tag.tag(), gx::kButtonSecondary);
  EXPECT_TRUE(view->shelf->prioOpen);
  EXPECT_EQ(view->shelf->prioTargets, (std::vector<const xfer*>{a.get(), single.get()}));
  press(h, *view, *app, view->shelf->prioHigh);
  EXPECT_FALSE(view->shelf->prioOpen);
  for (const auto& v : queue.views()) EXPECT_EQ(v.prio, v.name == "b.bin" ? kPrioNormal : kPrioHigh) << v.name;

  // "×" on a queued row cancels it; on the finished row it removes it.
  shelfFrame(h, *view, *app);
  const gx::Tag cancelSingle = &view->shelf->ctlOf[shelfKey{0, single.get()}].cancel;
  clickTag(h, *view, *app, cancelSingle);
  ASSERT_TRUE(eventually([&] { return stateOf(single) == xferState::Canceled; }));
  shelfFrame(h, *view, *app);
  clickTag(h, *view, *app, &view->shelf->ctlOf[shelfKey{0, single.get()}].cancel);
  EXPECT_EQ(queue.views().size(), 2u) << "the canceled row left the list";
  shelfFrame(h, *view, *app);
  EXPECT_FALSE(view->shelf->sel.contains(single.get())) << "a row that is gone leaves the selection";
  EXPECT_EQ(view->shelf->ctlOf.size(), 3u) << "its line's controls went with it";

  // A right click on a finished row of the group opens no menu unless a selected row is queued.
  queue.cancelXfer(b);
  view->shelf->sel.clear();
  shelfFrame(h, *view, *app);
  clickTag(h, *view, *app, view->shelf->ctlOf[shelfKey{0, b.get()}].tag.tag(), gx::kButtonSecondary);
  EXPECT_FALSE(view->shelf->prioOpen);
  view->shelf->sel = {a.get()};
  clickTag(h, *view, *app, view->shelf->ctlOf[shelfKey{0, b.get()}].tag.tag(), gx::kButtonSecondary);
  EXPECT_TRUE(view->shelf->prioOpen);
  EXPECT_EQ(view->shelf->prioTargets, std::vector<const xfer*>{a.get()});

  // Cancel all ends what is left; the group's "×" then removes its finished rows.
  press(h, *view, *app, view->shelf->cancelAllBtn);
  ASSERT_TRUE(eventually([&] { return stateOf(a) == xferState::Canceled; }));
  shelfFrame(h, *view, *app);
  EXPECT_TRUE(shows(h, "canceled"));
  clickTag(h, *view, *app, &view->shelf->ctlOf[shelfKey{batch.id, nullptr}].cancel);
  EXPECT_TRUE(queue.views().empty());
}

// The shelf card itself, drawn after the program's frame as the files workspace draws it: its
// priority bar opened from a row, a chip setting the priority, and Clear once all rows finished.
TEST_F(ShelfTest, TheCardsPriorityChipsAndClearActThroughTheFrame) {
  auto app = withFiles();
  transferQueue& queue = files_->transfers();
  auto a = queue.enqueueDownload("/srv", "a.bin", here_.file("a.bin"), 10, 0, "");
  auto b = queue.enqueueDownload("/srv", "b.bin", here_.file("b.bin"), 10, 0, "");
  auto view = makeUI();
  gx::Harness h({.size = {1000, 700}});
  auto card = [&] {
    h.frame([&](gx::Frame& f) {
      view->layout(*app, f.context());
      const std::vector<xferView> rows = queue.views();
      const std::vector<shelfLine> lines = flattenShelf(groupXfers(rows), view->shelf->openBatches);
      auto at = f.context().ops.pushOffset({50, 300});  // clear of the top bar and its menus
      gx::Context area = f.context().withConstraints(gx::Constraints::tight({900, 240}));
      zvnTransferShelf(*view, area, rows, lines, 0, 0, false);
    });
  };
  auto clickCard = [&](gx::Tag tag, uint8_t button = gx::kButtonPrimary) {
    auto clicked = h.clickOn(tag, button);
    ASSERT_TRUE(clicked) << clicked.error().text();
    card();
    card();
  };
  card();
  EXPECT_TRUE(shows(h, "Right-click a queued row to set its priority"));
  EXPECT_TRUE(shows(h, "0 done · 2 left"));

  clickCard(view->shelf->ctlOf[shelfKey{0, a.get()}].tag.tag(), gx::kButtonSecondary);
  ASSERT_TRUE(view->shelf->prioOpen);
  EXPECT_TRUE(shows(h, "PRIORITY · 1"));
  clickCard(&view->shelf->prioLow);
  EXPECT_FALSE(view->shelf->prioOpen);
  EXPECT_FALSE(shows(h, "PRIORITY · 1"));
  for (const auto& v : queue.views()) EXPECT_EQ(v.prio, v.name == "a.bin" ? kPrioLow : kPrioNormal) << v.name;

  EXPECT_FALSE(shows(h, "Clear")) << "rows still queued";
  queue.cancelXfer(a);
  queue.cancelXfer(b);
  card();
  EXPECT_TRUE(shows(h, "2 in this session"));
  clickCard(&view->shelf->clearBtn);
  EXPECT_TRUE(queue.views().empty());
  EXPECT_TRUE(shows(h, "Your uploads and downloads will appear here."));
}

}  // namespace
}  // namespace viewerapp::testing_window
