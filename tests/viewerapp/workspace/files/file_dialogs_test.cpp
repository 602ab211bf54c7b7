// The file dialogs over a session tab: the overwrite decision (its clash lines, the backdrop that
// cannot close it, Cancel's untranslated note on the right pane, batches decided one at a time),
// the resume offer and its answers, the delete and move confirmations, and the name dialog
// (same name and blank names do nothing; a name the pane operations refuse says so).
#include <ctime>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "viewerapp/files/batch_names.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/file_dialogs.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp::testing_window {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

// Each test puts a dialog up either by setting a pending value on the view (pendOver, pendDel,
// pendText) or by asking the session's Files object, then draws a frame, taps a button by its
// address and checks the view, the recorded calls or the disk. Nothing shows until a frame is
// drawn after the state changed, so a new check needs its own frame first.
class FileDialogTest : public WindowTest {
 protected:
  // The sessions must end here, in the derived destructor's body: the members below are destroyed
  // right after it, before the base class destructor runs, and a session still alive by then would
  // hold a destroyed saver.
  ~FileDialogTest() override { endSessions(); }

  // A session whose files object is the real one, with its own transfers file.
  std::shared_ptr<App> withFiles(xferSaver* saver = &testing_support::testXferSaver()) {
    // The services are copied and only makeFiles is replaced, so the rest stays the fixture's. A
    // test that reads saved rows back passes its own saver; the others share the default one.
    AppServices with = services();
    with.makeFiles = filesWith({.saver = saver});
    return makeApp("10.0.0.5", 9150, std::move(with));
  }

  static std::vector<std::string> drawnTexts(gx::Harness& h) {
    std::vector<std::string> out;
    for (const auto& d : testsupport::ofKind(drawnOps(h), gx::detail::OpKind::Text)) out.push_back(d.text);
    return out;
  }
  static std::string joined(gx::Harness& h) { return testsupport::joinedText(drawnOps(h)); }
  // Whether the frame drew the text, also when it wrapped over lines (spaces are not compared).
  static std::string squashed(std::string_view text) {
    // Only the space character is dropped; both the drawn text and the wanted text go through
    // this, so "a  b" and "a b" compare equal.
    std::string out;
    for (char c : text) {
      if (c != ' ') out += c;
    }
    return out;
  }
  // This is a substring search over the whole frame, so "Cancel" is also found inside "Cancelled".
  // Negative checks need a text long enough to belong to one dialog.
  static bool showsText(gx::Harness& h, std::string_view text) {
    return squashed(joined(h)).find(squashed(text)) != std::string::npos;
  }
  // The second frame lets a closed dialog disappear before the caller looks at what is drawn.
  static void clickBackdrop(gx::Harness& h, ui& view, App& app) {
    clickOn(h, view, app, &view.modalScrim);
    frame(h, view, app);
  }

  // Declared before saver_, and so destroyed after it: the resume test's saver asks this directory
  // for the place of its transfers file.
  testsupport::TempDir here_;
  std::unique_ptr<xferSaver> saver_;  // outlives the sessions, which end in the destructor
};

// Sizes and times keep their defaults; the dialogs tested with these entries depend on the name
// and the folder flag.
std::vector<wire::DirEntry> entries(std::initializer_list<std::pair<const char*, bool>> list) {
  std::vector<wire::DirEntry> out;
  for (auto [name, dir] : list) out.push_back({.Name = name, .IsDir = dir});
  return out;
}

// Both summaries stop after six names and count the rest: 8 entries give six names and "(+2
// more)", 7 rows give "(+1 more)", and exactly 6 rows give no suffix at all. A folder is told
// apart by its trailing slash.
TEST_F(FileDialogTest, NamesAreListedSixAtMost) {
  EXPECT_EQ(namesSummary({}), "");
  EXPECT_EQ(namesSummary(entries({{"a.txt", false}, {"b.txt", false}, {"c.txt", false}, {"photos", true}})),
            "a.txt, b.txt, c.txt, photos/");
  EXPECT_EQ(namesSummary(entries({{"1", false}, {"2", false}, {"3", false}, {"4", false}, {"5", false}, {"6", false},
                                  {"7", false}, {"8", false}})),
            "1, 2, 3, 4, 5, 6  … (+2 more)");

  std::vector<persistedXfer> rows;
  // Dir 1 draws a down arrow and Dir 0 an up arrow; the single 0 at the second row shows that the
  // arrow is chosen row by row.
  for (int i = 1; i <= 7; ++i) rows.push_back({.Dir = i == 2 ? 0 : 1, .Name = "f" + std::to_string(i)});
  EXPECT_EQ(resumeListText(rows), "↓ f1   ↑ f2   ↓ f3   ↓ f4   ↓ f5   ↓ f6   … (+1 more)");
  rows.pop_back();
  EXPECT_EQ(resumeListText(rows), "↓ f1   ↑ f2   ↓ f3   ↓ f4   ↓ f5   ↓ f6");
}

// A name from the host is shown at most 256 bytes long, cut with "…": one of 100,000 bytes would
// fill the dialog and push its buttons out of reach.
TEST_F(FileDialogTest, AHostsLongNamesAreShownCutWithAnEllipsis) {
  const std::string longName(100'000, 'n');
  // The ellipsis takes 3 bytes in UTF-8, so 253 letters plus "…" make exactly 256 bytes: the limit
  // includes the mark itself.
  const std::string shown = std::string(kMaxShownNameBytes - 3, 'n') + "…";
  EXPECT_EQ(namesSummary({{.Name = longName}, {.Name = "b.txt"}}), shown + ", b.txt");
  EXPECT_EQ(resumeListText({{.Dir = 1, .Name = longName}}), "↓ " + shown);
  // The folder remark is added after the cut and does not count towards the limit, so it stays
  // readable however long the name is.
  EXPECT_EQ(conflictLines({{.Name = longName, .IsDir = true}}),
            std::vector<std::string>{shown + " — folder (contents merge, or both are kept)"});
}

TEST_F(FileDialogTest, AnOverwriteDecisionListsItsClashesAndCancelNotesTheWholeBatch) {
  auto app = makeApp();
  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});
  // Three uploads against nine clashes: the differing counts show which one each text uses, the
  // title the 9 clashes and the cancel note the 3 files of the batch.
  pendOverwrite over{.isUpload = true, .uploads = {"/a/1", "/a/2", "/a/3"}, .remoteDir = "/srv"};
  for (int i = 1; i <= 9; ++i) over.conflicts.push_back({.Name = "clash" + std::to_string(i) + ".txt", .OldSize = 1, .NewSize = 2});
  view->pendOver = over;
  // Both dialogs are pending at once, which shows their order: the delete confirmation is drawn,
  // and the decision appears once pendDel is reset.
  view->pendDel = pendDelete{.remote = true, .path = "/srv", .items = entries({{"x", false}})};
  frame(h, *view, *app);
  EXPECT_TRUE(showsText(h, "Delete 1 item(s) on the remote?")) << "a delete confirmation hides the decision";
  view->pendDel.reset();
  frame(h, *view, *app);

  EXPECT_TRUE(showsText(h, "9 file(s) already exist on the remote")) << joined(h);
  const std::vector<std::string> lines = conflictLines(over.conflicts);
  // Nine clashes become six lines of their own and one closing line for the other 3, seven in all.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.back(), "… (+3 more)");
  for (const std::string& line : lines) EXPECT_TRUE(showsText(h, line)) << line;
  for (const char* button : {"Cancel", "Skip existing", "Keep both", "Overwrite"}) EXPECT_TRUE(showsText(h, button)) << button;

  clickBackdrop(h, *view, *app);
  EXPECT_TRUE(view->pendOver) << "the backdrop never closes a decision";

  uitext::Set("sv");  // the note is the same in every language
  frame(h, *view, *app);  // the buttons where the Swedish labels put them
  tap(h, *view, *app, &view->overCancelBtn);
  EXPECT_FALSE(view->pendOver);
  // An upload's note belongs to the remote pane, the side that would have received the files. It
  // is compared in English although the interface language is now Swedish.
  EXPECT_TRUE(calls_->has("setRemoteNote Cancelled — 3 file(s) not transferred."));
  EXPECT_FALSE(showsText(h, "9 file(s) already exist on the remote"));

  // A download batch's note goes to the local pane and counts the batch, not its clashes.
  view->pendOver = pendOverwrite{.isUpload = false, .downloads = entries({{"a", false}, {"b", false}, {"c", false}, {"d", false}, {"e", false}}),
                                 .localDir = "/home/ana", .conflicts = {{.Name = "a"}}};
  frame(h, *view, *app);
  EXPECT_TRUE(showsText(h, "1 file(s) already exist locally"));
  tap(h, *view, *app, &view->overCancelBtn);
  EXPECT_TRUE(calls_->has("setLocalNote Cancelled — 5 file(s) not transferred."));
}

TEST_F(FileDialogTest, BatchesWithClashesAreDecidedOneAtATime) {
  // Files of these names must already exist in the target folder, or the batches would have no
  // clash to ask about. z.log is left out on purpose, so the second batch mixes a clash with a new
  // file.
  std::ofstream(here_.file("x.log")) << "x";
  std::ofstream(here_.file("y.log")) << "y";
  auto app = withFiles();
  Files& files = *files_;
  // Both batches are armed before a view exists. Files holds them, and a frame moves the first
  // waiting decision into view->pendOver.
  files.armDownloadBatchInto(here_.path(), entries({{"x.log", false}}));
  files.armDownloadBatchInto(here_.path(), entries({{"y.log", false}, {"z.log", false}}));
  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});
  frame(h, *view, *app);
  ASSERT_TRUE(view->pendOver);
  EXPECT_EQ(view->pendOver->conflicts.front().Name, "x.log");
  // A further frame with the decision still open must not replace it with the second batch's, or
  // the user's answer would reach the wrong files.
  frame(h, *view, *app);
  EXPECT_EQ(view->pendOver->conflicts.front().Name, "x.log") << "the second batch waits";

  // No extra frame is drawn by the test between this tap and the check, so the next decision has
  // to be in place by the time tap returns.
  tap(h, *view, *app, &view->overSkipBtn);
  ASSERT_TRUE(view->pendOver) << "the next batch's decision follows at once";
  EXPECT_EQ(view->pendOver->conflicts.front().Name, "y.log");
  EXPECT_TRUE(showsText(h, "1 file(s) already exist locally"));
  tap(h, *view, *app, &view->overCancelBtn);
  EXPECT_FALSE(view->pendOver);
  // The count is 2 because y.log and z.log are both dropped, although y.log was the one clash.
  EXPECT_EQ(files.view().local.note, "Cancelled — 2 file(s) not transferred.");
}

TEST_F(FileDialogTest, TheResumeOfferListsItsRowsAndDiscardForgetsThem) {
  // A saver of its own, writing into the temporary directory, lets the test read back what is left
  // on disk after the answer.
  saver_ = std::make_unique<xferSaver>(
      xferSaverOptions{.where = [this] { return xferStoreLocation{here_.file("transfers.json"), false}; }});
  xferSaver& saver = *saver_;
  std::vector<persistedXfer> rows;
  for (int i = 1; i <= 7; ++i) {
    // Host equals the address withFiles gives the app, which is what ties these rows to the
    // session that offers to resume them. SavedAt is the current time, so the rows are fresh.
    rows.push_back({.Host = "10.0.0.5", .Dir = 1, .Name = "part" + std::to_string(i) + ".bin",
                    .LocalPath = here_.file("part" + std::to_string(i) + ".bin"), .RemoteDir = "/srv", .Size = 10,
                    .SavedAt = static_cast<int64_t>(std::time(nullptr))});
  }
  saver.save("10.0.0.5", rows);
  // Flushed so that the rows are stored before the session asks for them.
  saver.flush();
  auto app = withFiles(&saver);
  Files& files = *files_;
  files.offerResume();
  ASSERT_TRUE(files.hasResumePrompt());

  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});
  // Any other pending dialog would do here; the name dialog is simply the one that needs no
  // session state.
  view->pendText = pendTextInput{.kind = 0, .path = here_.path()};
  frame(h, *view, *app);
  EXPECT_FALSE(showsText(h, "Resume 7 interrupted transfer(s)?")) << "the offer waits behind every other dialog";
  view->pendText.reset();
  frame(h, *view, *app);
  EXPECT_TRUE(showsText(h, "Resume 7 interrupted transfer(s)?")) << joined(h);
  EXPECT_TRUE(showsText(h, "↓ part1.bin   ↓ part2.bin   ↓ part3.bin   ↓ part4.bin   ↓ part5.bin   ↓ part6.bin   … (+1 more)"))
      << joined(h);
  clickBackdrop(h, *view, *app);
  EXPECT_TRUE(showsText(h, "Resume 7 interrupted transfer(s)?")) << "the backdrop leaves the offer";

  tap(h, *view, *app, &view->resumeDiscardBtn);
  // The prompt may go a little after the tap, so the test waits for it instead of checking once.
  ASSERT_TRUE(eventually([&] { return !files.hasResumePrompt(); }));
  frame(h, *view, *app);
  EXPECT_FALSE(showsText(h, "Resume 7 interrupted transfer(s)?"));
  // The removal must be written before loadPruned reads the rows, or the old ones could still be
  // found.
  saver.flush();
  EXPECT_TRUE(saver.loadPruned().empty()) << "discarding forgets the saved rows";
}

TEST_F(FileDialogTest, DeleteConfirmationNamesItsItemsAndWarnsAboutFolders) {
  auto app = makeApp();
  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});
  // Two names are selected while the dialog carries four items: the title counts the dialog's own
  // items, and confirming empties the selection as a whole.
  view->remote->sel = {"a.txt", "b.txt"};
  view->pendDel = pendDelete{.remote = true, .path = "/srv",
                             .items = entries({{"a.txt", false}, {"b.txt", false}, {"c.txt", false}, {"photos", true}})};
  frame(h, *view, *app);
  EXPECT_TRUE(showsText(h, "Delete 4 item(s) on the remote?"));
  EXPECT_TRUE(showsText(h, "a.txt, b.txt, c.txt, photos/"));
  // The colour is read from the drawn text itself, so the warning must be drawn as one piece and
  // in the error role.
  const auto warning = textOp(drawnOps(h), "Folders delete ALL their contents.");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->second.color, paletteColor(Role::Error));

  tap(h, *view, *app, &view->delConfirmBtn);
  EXPECT_FALSE(view->pendDel);
  EXPECT_TRUE(view->remote->sel.empty()) << "the deleted entries' selection is gone";
  // The trailing 4 is the number of items handed over. The call is waited for because it need not
  // have happened when the tap returns.
  EXPECT_TRUE(eventually([&] { return calls_->has("deleteRemoteItems /srv 4"); }));

  // Eight plain files: the remote flag alone turns the title to "on this computer", and without a
  // folder in the list the warning is left out.
  view->pendDel = pendDelete{.remote = false, .path = "/home/ana", .items = entries({{"1", false}, {"2", false}, {"3", false},
                             {"4", false}, {"5", false}, {"6", false}, {"7", false}, {"8", false}})};
  frame(h, *view, *app);
  EXPECT_TRUE(showsText(h, "Delete 8 item(s) on this computer?"));
  EXPECT_TRUE(showsText(h, "1, 2, 3, 4, 5, 6  … (+2 more)"));
  EXPECT_FALSE(showsText(h, "Folders delete ALL their contents."));
  clickBackdrop(h, *view, *app);
  EXPECT_FALSE(view->pendDel) << "without a decision open the backdrop closes it";
}

TEST_F(FileDialogTest, TheMoveConfirmationShowsTheSessionsPasteAndItsButtonsReachTheMove) {
  auto app = withFiles();
  Files& files = *files_;
  // The first argument of setCut names the side cut from and that of movePastePlan the side pasted
  // to, true being the remote. A local cut pasted to the remote is what puts the move up for
  // confirmation.
  files.setCut(false, here_.path(), entries({{"a.txt", false}, {"b.txt", false}}));
  ASSERT_TRUE(files.movePastePlan(true, "/srv").handled);
  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});
  frame(h, *view, *app);
  EXPECT_TRUE(showsText(h, "Move 2 item(s) to the remote machine?"));
  EXPECT_TRUE(showsText(h, "Each original is deleted only after its copy verifies on the other side."));

  tap(h, *view, *app, &view->mvNoBtn);
  EXPECT_FALSE(files.pendingMove());
  EXPECT_TRUE(files.cut()) << "Cancel keeps the cut for another paste";
  // Files drops the pending move at the tap, but the view's copy in pendMove follows with the next
  // frame.
  frame(h, *view, *app);
  EXPECT_FALSE(view->pendMove);

  // No new setCut is needed: Cancel kept the cut, so the same paste can be planned again.
  ASSERT_TRUE(files.movePastePlan(true, "/srv").handled);
  frame(h, *view, *app);
  tap(h, *view, *app, &view->mvGoBtn);
  EXPECT_FALSE(files.pendingMove());
  // The move starts: with no session to list the destination, it refuses as a move does.
  EXPECT_TRUE(eventually([&] { return app->remotePaneSnapshot().note == kMoveNotChecked; }))
      << app->remotePaneSnapshot().note;

  // A remote cut pasted here names this computer.
  files.setCut(true, "/srv", entries({{"r.log", false}}));
  ASSERT_TRUE(files.movePastePlan(false, here_.path()).handled);
  frame(h, *view, *app);
  EXPECT_TRUE(showsText(h, "Move 1 item(s) to this computer?")) << joined(h);
  tap(h, *view, *app, &view->mvNoBtn);
}

TEST_F(FileDialogTest, TheNameDialogCreatesRenamesAndRefusesWhatIsNoName) {
  // The rename cases need a real folder, since they act on the disk through the real Files object.
  fs::create_directories(here_.file("old"));
  auto app = withFiles();
  Files& files = *files_;
  files.localBrowse(here_.path(), "");
  auto view = makeUI();
  gx::Harness h({.size = {1000, 800}});

  struct Case {
    int kind;
    std::string orig, typed;
    std::string note;  // the local pane's note afterwards ("" = none)
  };
  // The order matters: "old" has to survive the first four cases so that the fifth can rename it
  // to "new". The last case shows that outer spaces are trimmed, as "  made  " becomes the folder
  // "made".
  const std::vector<Case> cases{
      {1, "old", "old", ""},     // the same name: nothing
      {1, "old", "   ", ""},     // only spaces: nothing
      {0, "", "a/b", "a/b: not a valid name"},
      {0, "", "..", "..: not a valid name"},
      {1, "old", "new", ""},
      {0, "", "  made  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared for each case, so a note left by an earlier refusal cannot be taken for this one's.
    files.setLocalNote("");
    view->pendText = pendTextInput{.kind = c.kind, .path = here_.path(), .orig = c.orig, .isDir = true};
    // The text is put straight into the editor, in place of key presses, and must be there before
    // OK is tapped.
    view->textEd.editor.setText(c.typed);
    frame(h, *view, *app);
    EXPECT_TRUE(showsText(h, c.kind == 1 ? "Rename" : "New folder"));
    tap(h, *view, *app, &view->textOkBtn);
    EXPECT_FALSE(view->pendText);
    // A refusal is recognised by its note; what the other cases did is seen on disk after the
    // loop.
    if (!c.note.empty()) {
      EXPECT_TRUE(eventually([&] { return files.view().local.note == c.note; })) << files.view().local.note;
    }
  }
  EXPECT_TRUE(eventually([&] { return fs::is_directory(here_.file("new")) && fs::is_directory(here_.file("made")); }));
  EXPECT_FALSE(fs::exists(here_.file("old")));
  // A folder "a" here would mean that "a/b" had been taken as a path and its parent created.
  EXPECT_FALSE(fs::exists(here_.file("a")));

  // The backdrop closes the name dialog; Cancel does too, and neither makes anything.
  view->pendText = pendTextInput{.kind = 0, .path = here_.path()};
  view->textEd.editor.setText("never");
  frame(h, *view, *app);
  clickBackdrop(h, *view, *app);
  EXPECT_FALSE(view->pendText);
  frame(h, *view, *app);
  EXPECT_FALSE(fs::exists(here_.file("never")));
}

}  // namespace
}  // namespace viewerapp::testing_window
