// The transfer shelf: batches gathered around other rows and summed over what counts, the lines
// newest first, the statistics and the summary line, the card's header, list and priority bar by
// state in both forms, where the shelf goes (rail or workspace), and the transfer bridge's arrows,
// counts and STOP ALL.
#include <chrono>
#include <set>

#include "support/gx_ops.h"
#include "support/text_boxes.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/shelf_stats.h"
#include "viewerapp/workspace/files/transfer_bridge.h"
#include "viewerapp/workspace/files/transfer_shelf.h"
#include "viewerapp/workspace/files/xfer_rows.h"
#include "viewerapp/workspace/viewer_layout.h"

namespace viewerapp::testing_window {
namespace {

using namespace std::chrono_literals;
using testing_support::KeyedPipe;

// Follows rows along the path they take to the screen: groupXfers gathers them into batches,
// flattenShelf turns the groups into lines, and zvnTransferShelf draws those lines with the header
// and the priority bar. The text functions and the bridge's counts are checked directly on rows,
// without a frame; the drawing tests read back the operations and click areas of one harness
// frame. Open batches and priority targets live in the view's shelf, so a view kept from one frame
// to the next carries them along. This fixed time stands for the start of a transfer, well apart
// from the default time of a row that has not started.
const base::SteadyTime kT0 = base::SteadyTime{} + 5000s;

// Batch 0 means a row on its own, and size 0 a size not known. Each call makes its own xfer, whose
// address is the identity of a single row in shelfKey, so two rows with equal names still have
// different keys.
xferView rowOf(std::string name, xferState state, int batch = 0, int64_t size = 0, int64_t done = 0) {
  xferView v;
  v.name = std::move(name);
  v.state = state;
  v.batch = batch;
  v.size = size;
  v.done = done;
  v.ptr = std::make_shared<xfer>();
  return v;
}

// Draws the shelf without the rest of the window, so a test can choose the rows, the form and the
// session's byte totals directly. The static drawing helper keeps nothing itself: what lasts
// between two calls is in the view passed in.
class TransferShelfTest : public WindowTest {
 protected:
  // One frame of the shelf alone over the harness's window.
  static void drawShelf(gx::Harness& h, ui& view, const std::vector<xferView>& rows, bool compact, int64_t up = 0,
                        int64_t down = 0) {
    // Lines are worked out afresh from the rows for each frame; which batches are unfolded comes
    // from the view, so it survives a change of rows.
    const std::vector<shelfLine> lines = flattenShelf(groupXfers(rows), view.shelf->openBatches);
    h.frame([&](gx::Frame& f) { zvnTransferShelf(view, f.context(), rows, lines, up, down, compact); });
  }
  static std::string joined(gx::Harness& h) { return testsupport::joinedText(drawnOps(h)); }
};

// Four rows of batch 7 with a single row in between, each batch row bringing one exception: a
// cancelled one, one of unknown size, and one that has counted more than it announced.
TEST_F(TransferShelfTest, BatchesGatherAroundOtherRowsAndCountOnlyWhatMoves) {
  xferView first = rowOf("a.bin", xferState::Active, 7, 100, 40);
  first.rate = 10;
  xferView single = rowOf("alone.txt", xferState::Queued);
  xferView canceled = rowOf("b.bin", xferState::Canceled, 7, 50, 10);
  // The high rate is there to show up in the sum if cancelled rows were counted. The batch's name,
  // though, is taken from this row, as the first one that carries any.
  canceled.rate = 99;
  canceled.batchName = "photos";
  xferView unknown = rowOf("c.bin", xferState::Done, 7, 0, 30);
  xferView over = rowOf("d.bin", xferState::Active, 7, 20, 25);  // more counted than announced
  over.rateSmooth = 5;
  over.rate = 1000;  // the smoothed rate wins
  const std::vector<xferView> rows{first, single, canceled, unknown, over};

  const std::vector<xferGroup> groups = groupXfers(rows);
  ASSERT_EQ(groups.size(), 2u);
  const xferGroup& batch = groups[0];
  EXPECT_EQ(batch.batch, 7);
  EXPECT_EQ(batch.name, "photos") << "the first batch name met";
  ASSERT_EQ(batch.rows.size(), 4u);
  EXPECT_EQ(batch.rows[1].name, "b.bin") << "list order within the group";
  // The two active rows remain; the finished one counts as done, and the cancelled one as neither.
  EXPECT_EQ(batch.remaining, 2);
  EXPECT_EQ(batch.doneCount, 1);
  EXPECT_FALSE(batch.verified) << "a done row that was not confirmed";
  // 100 + 20 from the two active rows. The cancelled 50 is left out, and the finished row
  // announced no size, so its 30 bytes are kept out of the bytes done as well; otherwise the batch
  // could show more done than its total.
  EXPECT_EQ(batch.bytesTotal, 120) << "neither the canceled row nor the one of unknown size";
  EXPECT_EQ(batch.bytesDone, 60) << "40, and 25 capped at its size of 20";
  // 10 from the row that has just a plain rate, and 5 from the row whose smoothed rate is
  // preferred to its 1000. The cancelled row's 99 is not added.
  EXPECT_DOUBLE_EQ(batch.rate, 15) << "unfinished rows only";
  EXPECT_EQ(groups[1].batch, 0);
  EXPECT_EQ(groups[1].rows.front().name, "alone.txt");

  // Newest first: the single row (its group began later) before the batch's header.
  const std::vector<shelfLine> lines = flattenShelf(groups, {});
  // No batch is listed as open, so the four rows of batch 7 fold into one header line and the
  // single row makes the second.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].isGroup);
  EXPECT_EQ(lines[0].row.name, "alone.txt");
  EXPECT_TRUE(lines[1].isGroup);
  // A header is keyed by its batch number with no pointer, a single row by 0 and its xfer's
  // address, so the two kinds cannot collide and a header keeps its key when rows join or leave
  // the batch.
  EXPECT_EQ(lines[1].key, (shelfKey{7, nullptr}));

  // A batch of one row reads as a plain row with its own key; a canceled batch remains nothing.
  const xferView lonely = rowOf("one.bin", xferState::Queued, 9, 10);
  // Batch 9 is passed as open, yet there is still one line: with a single row there is no header
  // to unfold, and the row is not marked as a member either.
  const std::vector<shelfLine> one = flattenShelf(groupXfers({lonely}), {9});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].isGroup);
  EXPECT_FALSE(one[0].member);
  EXPECT_EQ(one[0].key, (shelfKey{0, lonely.ptr.get()}));
  // The group itself survives with both rows cancelled; just its counts and its byte total drop to
  // 0.
  const auto gone = groupXfers({rowOf("x", xferState::Canceled, 3, 10, 5), rowOf("y", xferState::Canceled, 3, 10)});
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].remaining, 0);
  EXPECT_EQ(gone[0].bytesTotal, 0);
}

TEST_F(TransferShelfTest, SummaryLineByState) {
  // 12.4 MB still to move over three rows at 1.2 MB/s in all.
  xferView a = rowOf("a", xferState::Active, 0, 5'000'000, 1'000'000);
  // Left to move: 4,000,000 + 6,000,000 + 3,002,342 = 13,002,342 bytes, or 12.4 MB of 1,048,576
  // bytes. The speed is 400,000 + 858,291 = 1,258,291 bytes a second, or 1.2 MB/s, and the
  // quotient of about 10.3 s reads as 0:10. The plain rate of 5 on the second row must not enter
  // the sum.
  a.rate = 400'000;
  xferView b = rowOf("b", xferState::Active, 0, 6'000'000);
  b.rateSmooth = 858'291;
  b.rate = 5;
  xferView c = rowOf("c", xferState::Queued, 0, 3'002'342);
  const std::vector<xferView> moving{a, b, c};
  // One success and one failure: both are finished, and both count in "2 in this session".
  const std::vector<xferView> finished{rowOf("d", xferState::Done, 0, 9, 9), rowOf("e", xferState::Error)};
  struct Case {
    std::string what;
    std::vector<xferView> rows;
    int64_t up, down;
    std::string summary;
  };
  // While a row is unfinished, the summary speaks of what is left and leaves out the session's
  // totals, even when they are not 0. Once the rows are finished the totals take over, each
  // direction shown if it moved anything, and the number of rows is what remains when neither did.
  const std::vector<Case> cases{
      {"moving", moving, 1, 1, "3 left · 12.4 MB · 1.2 MB/s · ~0:10"},
      {"moving, nothing known", {rowOf("u", xferState::Queued)}, 0, 0, "1 left"},
      {"both directions moved", finished, 3'250'586, 655'360, "↑ 3.1 MB · ↓ 640 KB this session"},
      {"only uploads moved", finished, 3'250'586, 0, "↑ 3.1 MB this session"},
      {"only downloads moved", finished, 0, 655'360, "↓ 640 KB this session"},
      {"finished, nothing moved", finished, 0, 0, "2 in this session"},
      {"no rows", {}, 0, 0, "0 in this session"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shelfSubtitle(c.rows, c.up, c.down), c.summary) << c.what;
  }
}

TEST_F(TransferShelfTest, StatisticsByState) {
  xferView a = rowOf("a", xferState::Active, 0, 5'000'000, 1'000'000);
  a.rate = 400'000;
  a.startAt = kT0 + 5s;
  // This row started 5 s before the first one although it comes later in the list, so the elapsed
  // time has to come from the earliest start: 65 s, or 1:05, where the first row would give 1:00.
  xferView b = rowOf("b", xferState::Active, 0, 6'000'000);
  b.rateSmooth = 858'291;
  b.startAt = kT0;
  xferView c = rowOf("c", xferState::Queued, 0, 3'002'342);
  xferView interrupted = rowOf("i", xferState::Queued);
  // An interrupted row is a queued one that can be resumed. It counts among the 4 left and again
  // as the 1 interrupted, so the two figures overlap.
  interrupted.resumable = true;
  xferView unknown = rowOf("u", xferState::Active, 0, 0, 500);
  xferView unknownStarted = unknown;
  unknownStarted.startAt = kT0;
  unknownStarted.rate = 2048;
  using Stats = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string what;
    std::vector<xferView> rows;
    Stats stats;
  };
  // A statistic with nothing to say is left out: no TIME before a row has started, no SPEED at
  // rate 0, and no amount left when the size is unknown. In the first case the interrupted row has
  // size 0 too, but the sized rows around it still give an amount and an estimate.
  const std::vector<Case> cases{
      {"moving",
       {a, rowOf("d", xferState::Done, 0, 9, 9), b, c, interrupted},
       {{"FILES", "1 done · 4 left · 1 interrupted"},
        {"DATA", "1.0 MB moved · 12.4 MB left"},
        {"TIME", "1:05 elapsed · ~0:10 left"},
        {"SPEED", "1.2 MB/s"}}},
      {"unknown size, not started", {unknown}, {{"FILES", "0 done · 1 left"}, {"DATA", "1.0 MB moved"}}},
      {"unknown size, moving: no estimate",
       {unknownStarted},
       {{"FILES", "0 done · 1 left"}, {"DATA", "1.0 MB moved"}, {"TIME", "1:05 elapsed"}, {"SPEED", "2 KB/s"}}},
  };
  for (const Case& c : cases) {
    // The 1,048,576 bytes are the session's own total, and DATA takes its "moved" from there: the
    // row of unknown size has just 500 bytes done, yet the line says 1.0 MB.
    EXPECT_EQ(shelfStats(c.rows, 1'048'576, 0, kT0 + 65s), c.stats) << c.what;
  }
}

// One view and one harness go through the states in turn, each draw replacing the last, so the
// checks for absent texts also show that nothing of the previous state stays behind.
TEST_F(TransferShelfTest, HeaderListAndPriorityAreaFollowTheRows) {
  auto view = makeUI();
  gx::Harness h({.size = {900, 300}});

  drawShelf(h, *view, {}, false);
  EXPECT_TRUE(shows(h, "TRANSFERS"));
  EXPECT_TRUE(shows(h, "0 in this session"));
  EXPECT_TRUE(shows(h, "Your uploads and downloads will appear here."));
  EXPECT_FALSE(shows(h, "Clear"));
  EXPECT_EQ(joined(h).find("Right-click"), std::string::npos) << "no hint without a queued row";

  const std::vector<xferView> queued{rowOf("a.bin", xferState::Queued, 0, 10), rowOf("b.bin", xferState::Active)};
  drawShelf(h, *view, queued, false);
  EXPECT_TRUE(shows(h, "FILES"));
  EXPECT_TRUE(shows(h, "0 done · 2 left"));
  EXPECT_TRUE(shows(h, "Right-click a queued row to set its priority"));
  EXPECT_FALSE(shows(h, "Clear")) << "only once every row finished";
  EXPECT_TRUE(shows(h, "a.bin"));
  EXPECT_FALSE(shows(h, "Your uploads and downloads will appear here."));

  const std::vector<xferView> done{rowOf("a.bin", xferState::Done, 0, 10, 10)};
  // With the rows finished, the statistics give way to the one-line summary and Clear appears; the
  // 10 bytes passed as uploaded are what the summary shows.
  drawShelf(h, *view, done, false, 10);
  EXPECT_TRUE(shows(h, "Clear"));
  EXPECT_TRUE(shows(h, "↑ 10 B this session"));
  EXPECT_FALSE(shows(h, "FILES"));

  // The priority bar replaces the hint; its chips in their colours.
  view->shelf->prioOpen = true;
  // The targets are plain addresses into the rows' xfers, so the rows must outlive the draw. The
  // number in the bar's title is the number of targets.
  view->shelf->prioTargets = {queued[0].ptr.get(), queued[1].ptr.get()};
  drawShelf(h, *view, queued, false);
  EXPECT_TRUE(shows(h, "PRIORITY · 2"));
  EXPECT_FALSE(shows(h, "Right-click a queued row to set its priority"));
  const auto all = drawnOps(h);
  const struct {
    std::string_view chip;
    gx::Color ink;
    const gx::Clickable* button;
  } chips[] = {{"High", toGx(kBrandYellow), &view->shelf->prioHigh},
               {"Normal", chromeColor(3), &view->shelf->prioNorm},
               {"Low", chromeColor(4), &view->shelf->prioLow}};
  for (const auto& c : chips) {
    const auto op = textOp(all, c.chip);
    ASSERT_TRUE(op) << c.chip;
    EXPECT_EQ(op->second.color, c.ink) << c.chip;
    // Drawing a chip and registering its click area are separate results, so both are checked: a
    // chip with the right colour could still take no click.
    EXPECT_FALSE(areaOf(h, c.button).empty()) << c.chip << " is clickable where drawn";
  }
  // The closing chip's ✕, which the typefaces lack, is the cross icon: two strokes in the
  // chip's colour inside the chip.
  const gx::RectF close = areaOf(h, &view->shelf->prioClose);
  ASSERT_FALSE(close.empty()) << "the closing chip is clickable where drawn";
  EXPECT_FALSE(shows(h, "✕")) << "the mark would show as \"?\"";
  size_t crossStrokes = 0;
  for (const testsupport::Drawn& stroke : testsupport::ofKind(all, gx::detail::OpKind::StrokePath)) {
    // The Low chip uses the same colour, and other icons are stroked too, so colour alone would
    // not do: a stroke counts when its path also begins inside the closing chip's area.
    if (stroke.color != chromeColor(4) || stroke.path.empty()) continue;
    if (close.contains(stroke.path.front().p[0])) ++crossStrokes;
  }
  EXPECT_EQ(crossStrokes, 2u);
}

TEST_F(TransferShelfTest, WideFormListsBesideTheHeaderCompactFormBelowIt) {
  auto view = makeUI();
  const std::vector<xferView> rows{rowOf("a.bin", xferState::Queued, 0, 10)};
  for (bool compact : {false, true}) {
    gx::Harness h({.size = {compact ? 340 : 900, compact ? 500 : 200}});
    drawShelf(h, *view, rows, compact);
    const auto all = drawnOps(h);
    const auto kicker = textOp(all, "TRANSFERS");
    const auto row = textOp(all, "a.bin");
    ASSERT_TRUE(kicker && row) << testsupport::joinedText(all);
    if (compact) {
      // A plain "greater" could pass on a small offset within one line; the margin of 20 px here,
      // and of 60 px across in the wide form, asks for a really separate place.
      EXPECT_GT(row->second.rect.min.y, kicker->second.rect.min.y + 20) << "the list under the header";
    } else {
      EXPECT_GT(row->second.rect.min.x, kicker->second.rect.min.x + 60) << "the list right of the header";
    }
  }
}

// A host may refuse a download with a kilobyte of reasons. Its row says the start of them in two
// lines ending in "…" (the whole reason is in the pane's note and the session log): the row does
// not fill the shelf, its name and bar stay in sight, and the row under it too.
TEST_F(TransferShelfTest, ALongReasonTakesTwoLinesAndLeavesTheShelfItsOtherRows) {
  auto view = makeUI();
  // The phrase is 37 characters long, so 27 copies make 999 and the loop adds one more: 1036
  // characters, far more than two lines hold in either form.
  std::string reason;
  while (reason.size() < 1000) reason += "the host will not send this file now ";
  xferView refused = rowOf("quarterly.pdf", xferState::Error, 0, 4096);
  refused.dir = xferDir::Download;
  refused.errMsg = reason;
  // The newest row is drawn first: the refused one, then the one before it.
  const std::vector<xferView> rows{rowOf("earlier.bin", xferState::Done, 0, 10, 10), refused};
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "in the rail" : "under the panes");
    gx::Harness h({.size = compact ? gx::Point{340, 420} : gx::Point{1100, 220}});
    drawShelf(h, *view, rows, compact, 10);
    const auto boxes = testsupport::textBoxes(h.ops());
    // Looks at the first box with exactly this text and asks for at least 11 px of visible height,
    // so a row half hidden by the list's edge fails just as a missing one does.
    const auto whole = [&](std::string_view text) {
      for (const auto& box : boxes) {
        if (box.text == text) return box.box.h() >= 11;  // a line of 12 sp the list's clip leaves whole
      }
      return false;
    };
    EXPECT_TRUE(whole("quarterly.pdf")) << testsupport::joinedText(drawnOps(h));
    EXPECT_TRUE(whole("earlier.bin")) << "the refused row left no room for the row under it";
    // Pieces of text on one line share the same top edge, so the number of different tops is the
    // number of lines, however many boxes the reason is split into.
    std::set<float> lines;
    bool cut = false;
    for (const auto& box : boxes) {
      // The reason is recognised by the error colour, which keeps the names and the header out of
      // the count.
      if (box.color != paletteColor(Role::Error)) continue;
      lines.insert(box.box.min.y);
      cut = cut || box.text == "…";
    }
    EXPECT_LE(lines.size(), 2u) << "the reason's lines";
    EXPECT_TRUE(cut) << "a reason cut short ends in \"…\"";
  }
}

// The dock setting, the window's orientation and the fold decide together. The automatic setting
// follows the orientation: rail in landscape, workspace in portrait. An explicit side setting
// overrides portrait, but a folded rail has no room for the shelf, and the bar form has no rail to
// hold it.
TEST_F(TransferShelfTest, TheRailHoldsTheShelfOnlyInTheSideFormUnfolded) {
  auto view = makeUI();
  struct Case {
    dockMode dock;
    bool portrait, folded, inRail;
  };
  const Case cases[] = {
      {kDockAuto, false, false, true}, {kDockAuto, true, false, false}, {kDockSide, true, false, true},
      {kDockSide, false, true, false}, {kDockBar, false, false, false},
  };
  for (const Case& c : cases) {
    view->tab = kTabFiles;
    view->menuDocks[kTabFiles] = c.dock;
    view->portrait = c.portrait;
    view->railFolded = c.folded;
    EXPECT_EQ(shelfInRail(*view), c.inRail) << int(c.dock) << c.portrait << c.folded;
  }

  // Through the program's frame: the Files tab in the side form shows the compact shelf in the rail.
  KeyedPipe pipe;
  auto app = connected(pipe);
  // A fresh view, because the loop above left its last dock, orientation and fold in the old one.
  view = makeUI();
  view->tab = kTabFiles;
  view->menuDocks[kTabFiles] = kDockSide;
  gx::Harness h({.size = {1300, 1000}});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_TRUE(shows(h, "TRANSFERS")) << testsupport::joinedText(drawnOps(h));
  EXPECT_TRUE(shows(h, "Your uploads and downloads will appear here."));
  EXPECT_FALSE(view->sideShelf) << "the rail's shelf is bound for one frame only";

  // The same view and harness with just the tab changed, so the missing title can be due to
  // nothing else.
  view->tab = kTabScreen;
  frame(h, *view, *app);
  EXPECT_FALSE(shows(h, "TRANSFERS")) << "other tabs keep their rail";
}

// [SECTION] The bridge

TEST_F(TransferShelfTest, BridgeCountsOnlyUnfinishedRowsByDirection) {
  // The three finished states come first and alone: they must leave the bridge idle before any
  // unfinished row is added.
  std::vector<xferView> rows;
  for (xferState s : {xferState::Done, xferState::Error, xferState::Canceled}) rows.push_back(rowOf("f", s));
  EXPECT_EQ(unfinishedCounts(rows).busy, false);
  xferView up = rowOf("u", xferState::Queued);
  up.dir = xferDir::Upload;
  rows.push_back(up);
  for (int i = 0; i < 12; ++i) {
    // Alternates six active and six verifying rows. All twelve count as downloads, so a file whose
    // bytes have arrived but are still being checked is not yet finished.
    xferView down = rowOf("d", i % 2 == 0 ? xferState::Active : xferState::Verifying);
    down.dir = xferDir::Download;
    rows.push_back(down);
  }
  const bridgeCounts counts = unfinishedCounts(rows);
  EXPECT_EQ(counts.uploads, 1);
  EXPECT_EQ(counts.downloads, 12);
  EXPECT_TRUE(counts.busy);
}

TEST_F(TransferShelfTest, BridgeArrowsFollowTheFormAndCountsShowInYellow) {
  auto view = makeUI();
  struct Case {
    bool stacked;
    std::string_view upArrow, downArrow;
  };
  // The arrows point to where the files go on screen: across when the panes stand side by side,
  // and up or down when they are stacked.
  for (const Case& c : {Case{false, "→", "←"}, Case{true, "↓", "↑"}}) {
    gx::Harness h({.size = {c.stacked ? 700 : 160, c.stacked ? 160 : 500}});
    // No uploads, twelve downloads, busy: one direction with a count and one without, so a number
    // drawn under the wrong caption or a drawn zero would show.
    h.frame([&](gx::Frame& f) { zvnTransferBridge(*view, f.context(), c.stacked, 0, 12, true); });
    const auto all = drawnOps(h);
    const auto up = textOp(all, c.upArrow), down = textOp(all, c.downArrow);
    ASSERT_TRUE(up && down) << testsupport::joinedText(all);
    const auto upCaption = textOp(all, "UPLOAD"), downCaption = textOp(all, "DOWNLOAD");
    ASSERT_TRUE(upCaption && downCaption && textOp(all, "STOP ALL"));
    if (c.stacked) {
      EXPECT_LT(upCaption->second.rect.max.x, downCaption->second.rect.min.x) << "a row, upload first";
    } else {
      EXPECT_LT(upCaption->second.rect.max.y, downCaption->second.rect.min.y) << "a column, upload first";
    }
    const auto count = textOp(all, "12");
    ASSERT_TRUE(count) << "the unfinished downloads under DOWNLOAD";
    EXPECT_EQ(count->second.color, toGx(kBrandYellow));
    EXPECT_FALSE(textOp(all, "0")) << "no count under UPLOAD with none unfinished";
    EXPECT_FALSE(areaOf(h, &view->uploadBtn).empty());
    EXPECT_FALSE(areaOf(h, &view->shelf->cancelAllBtn).empty());
  }

  gx::Harness idle({.size = {160, 500}});
  // The view is the one used above, but this harness has drawn nothing before, so an empty area
  // means the button was not laid out in this frame. The two copy buttons stay, as they are needed
  // when nothing is moving.
  idle.frame([&](gx::Frame& f) { zvnTransferBridge(*view, f.context(), false, 0, 0, false); });
  EXPECT_FALSE(shows(idle, "STOP ALL")) << "only while something is unfinished";
  EXPECT_TRUE(areaOf(idle, &view->shelf->cancelAllBtn).empty());
  EXPECT_TRUE(shows(idle, "UPLOAD"));
  EXPECT_TRUE(shows(idle, "DOWNLOAD"));
}

}  // namespace
}  // namespace viewerapp::testing_window
