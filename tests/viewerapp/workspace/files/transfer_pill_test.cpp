// The transfer pill over the picture: its fill by the bytes of the unfinished rows, the "✓" that
// goes by itself after 2.5 s, the dropped-to folder for 12 s, dragging past a 6 dp slop without
// opening anything, its place kept inside the picture; and, through the program's frame, the pill
// of a live session with a transfer, its click opening the Files tab, and its end with the link.
#include <chrono>
#include <cmath>

#include "support/gx_ops.h"
#include "support/temp_dir.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/transfer_pill.h"

namespace viewerapp::testing_window {
namespace {

using namespace std::chrono_literals;
using gx::detail::OpKind;
using testing_support::KeyedPipe;

// Checks the pill in two ways. Most tests hand rows built by rowOf to pillFrame, which runs the
// update, the folder, the click check and the overlay in one harness frame; body and progress then
// find the result among the drawn operations. The session test instead runs the program's whole
// frame over a linked app with one queued download. What the pill remembers lives in the view's
// shelf and the time comes from the harness clock, so the order of frames and clock steps within a
// test is part of what is tested.
constexpr int64_t kMB = 1 << 20;

// Builds a row as the transfer list would show it. A size left at 0 stands for a size not known,
// which the fill cases rely on. Each call makes its own xfer, so two rows are never the same
// transfer, though copies of one row share it.
xferView rowOf(xferState state, int64_t size = 0, int64_t done = 0, xferDir dir = xferDir::Upload) {
  xferView v;
  v.name = "r.bin";
  v.state = state;
  v.size = size;
  v.done = done;
  v.dir = dir;
  v.ptr = std::make_shared<xfer>();
  return v;
}

class TransferPillTest : public WindowTest {
 protected:
  // One frame as the frame controller and the screen view run the pill: its click, its text,
  // then the overlay over the whole window.
  void pillFrame(gx::Harness& h, ui& view, const std::vector<xferView>& rows, bool linked = true,
                 const std::string& dest = {}, base::SteadyTime destAt = {}) {
    // All four steps share one frame and this order: the update writes the pill's text, the folder
    // is appended to it, the click is read, and the overlay draws what the text has become.
    h.frame([&](gx::Frame& f) {
      gx::Context& ctx = f.context();
      xferPillUpdate(view, ctx, rows, 0, 0, linked);
      xferPillDest(view, ctx, dest, destAt);
      // Counts over the whole test, not per frame, so a later check that it is still 1 proves that
      // the frames in between opened nothing.
      if (xferPillOpens(view, ctx)) ++opened_;
      // An empty text is how the pill says it is hidden. The overlay is then skipped, which is why
      // body finds nothing once the check mark has gone.
      if (!view.shelf->quiet.empty()) xferPillOverlay(view, ctx);
    });
  }
  // The pill's body as drawn: its dark fill.
  static std::optional<testsupport::Drawn> body(gx::Harness& h) {
    // Takes the first rounded fill whose red and green match the body colour; blue and alpha are
    // not compared.
    for (const auto& d : drawnOps(h)) {
      if (d.kind == OpKind::FillRoundRect && d.color.r == kPillBody.r && d.color.g == kPillBody.g) return d;
    }
    return std::nullopt;
  }
  // The green layer: its fill and the clip before it (the layer's width).
  static std::optional<std::pair<testsupport::Drawn, gx::RectF>> progress(gx::Harness& h) {
    // Walks the operations in drawing order and remembers the latest clip pushed, so the rectangle
    // returned is the last one pushed before the green fill. Pops are not followed: a clip pushed
    // and popped again just before the fill would be returned too.
    const auto all = drawnOps(h);
    gx::RectF clip;
    for (const auto& d : all) {
      if (d.kind == OpKind::PushClip) clip = d.rect;
      const gx::Color green = paletteColor(Role::Success);
      // Alpha is left out of the match because the layer has one alpha for a known share and
      // another for an unknown size; the tests compare it themselves.
      if (d.kind == OpKind::FillRoundRect && d.color.r == green.r && d.color.g == green.g && d.color.b == green.b) {
        return std::pair{d, clip};
      }
    }
    return std::nullopt;
  }

  int opened_ = 0;
};

TEST_F(TransferPillTest, FillFollowsTheBytesOfTheUnfinishedRows) {
  struct Case {
    std::string what;
    std::vector<xferView> rows;
    bool determinate;
    float ratio;
  };
  // The ratio is bytes done over bytes announced, summed over unfinished rows: 5 of 10 + 10 MB
  // gives 0.25, and a finished 30 MB row leaves 5 of 10, or 0.5. Each row is clamped to its own
  // size before the sum: 400 of 100 counts as 100 and -5 as 0, so 100 of 200 is 0.5. One
  // unfinished row of size 0 makes the whole fill indeterminate, with ratio 0.
  const std::vector<Case> cases{
      {"nothing unfinished", {rowOf(xferState::Done, 10, 10)}, true, 1},
      {"two 10 MB uploads, 5 MB done",
       {rowOf(xferState::Active, 10 * kMB, 5 * kMB), rowOf(xferState::Queued, 10 * kMB)},
       true,
       0.25f},
      {"finished rows do not count",
       {rowOf(xferState::Active, 10 * kMB, 5 * kMB), rowOf(xferState::Done, 30 * kMB, 30 * kMB)},
       true,
       0.5f},
      {"an unknown size among sized rows", {rowOf(xferState::Active, 10 * kMB, 5 * kMB), rowOf(xferState::Queued)}, false, 0},
      {"more counted than the size, and less than nothing",
       {rowOf(xferState::Active, 100, 400), rowOf(xferState::Active, 100, -5)},
       true,
       0.5f},
  };
  for (const Case& c : cases) {
    const pillFill fill = xferPillFill(c.rows);
    EXPECT_EQ(fill.determinate, c.determinate) << c.what;
    EXPECT_FLOAT_EQ(fill.ratio, c.ratio) << c.what;
  }
}

TEST_F(TransferPillTest, TheFillCoversItsShareOfThePillAfterTheSummary) {
  auto view = makeUI();
  gx::Harness h({.size = {900, 500}});
  pillFrame(h, *view, {rowOf(xferState::Active, 10 * kMB, 5 * kMB), rowOf(xferState::Queued, 10 * kMB)});
  // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of the
  // summary may change without breaking it.
  EXPECT_EQ(view->shelf->quiet.rfind("⇅  2 left", 0), 0u) << view->shelf->quiet;
  EXPECT_TRUE(shows(h, view->shelf->quiet));
  const auto pill = body(h);
  const auto layer = progress(h);
  ASSERT_TRUE(pill && layer);
  EXPECT_EQ(layer->first.color.a, kPillFillAlpha);
  EXPECT_EQ(layer->first.rect, pill->rect) << "the layer has the pill's shape";
  EXPECT_EQ(layer->second.min.x, pill->rect.min.x);
  // The clip's width is rounded to whole pixels: a pill 210 px wide would give 52.5, hence 53. The
  // green shape itself keeps the full width, and the clip does the cutting.
  EXPECT_FLOAT_EQ(layer->second.w(), std::lround(pill->rect.w() * 0.25f)) << "clipped to a quarter";
  // Unmoved, the pill sits centred 12 dp above the bottom.
  EXPECT_NEAR(pill->rect.min.x + pill->rect.w() / 2, 450, 1);
  // This harness is given no metric, so dp are compared as pixels: the bottom edge is expected at
  // 488, give or take one.
  EXPECT_NEAR(pill->rect.max.y, 500 - 12, 1);

  pillFrame(h, *view, {rowOf(xferState::Active, 10 * kMB, 5 * kMB), rowOf(xferState::Queued)});
  const auto whole = progress(h);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->first.color.a, kPillIndeterminateAlpha);
  EXPECT_FLOAT_EQ(whole->second.w(), body(h)->rect.w()) << "an unknown size fills the whole pill";
}

TEST_F(TransferPillTest, TheCheckStaysTwoAndAHalfSecondsThenGoesByItself) {
  auto view = makeUI();
  gx::Harness h({.size = {900, 500}});
  // Read before the first frame, with no advance in between, so it equals the time at which that
  // frame saw the row moving.
  const base::SteadyTime start = h.clock().now();
  pillFrame(h, *view, {rowOf(xferState::Active, 10, 5)});
  EXPECT_EQ(view->shelf->quiet.rfind("⇅  ", 0), 0u);

  h.clock().advance(1s);
  const std::vector<xferView> done{rowOf(xferState::Done, 10, 10)};
  pillFrame(h, *view, done);
  EXPECT_EQ(view->shelf->quiet, "✓  1 in this session");
  ASSERT_TRUE(progress(h));
  EXPECT_FLOAT_EQ(progress(h)->second.w(), body(h)->rect.w()) << "a full bar";
  ASSERT_TRUE(h.core().wakeAt());
  EXPECT_EQ(*h.core().wakeAt(), start + kPillDoneShow) << "2.5 s after the last frame that saw a row moving";

  // 1 s + 1499 ms is 2.499 s after the start and still shows the mark; one more millisecond
  // reaches 2.5 s exactly and hides it, so the limit itself is already outside.
  h.clock().advance(1499ms);
  pillFrame(h, *view, done);
  EXPECT_FALSE(view->shelf->quiet.empty()) << "still within 2.5 s";
  h.clock().advance(1ms);  // the frame the timer asked for, with no other event
  pillFrame(h, *view, done);
  EXPECT_TRUE(view->shelf->quiet.empty());
  EXPECT_FALSE(body(h));
  EXPECT_FALSE(h.core().wakeAt()) << "nothing more to wait for";
}

TEST_F(TransferPillTest, TheDroppedToFolderShowsForTwelveSeconds) {
  auto view = makeUI();
  gx::Harness h({.size = {900, 500}});
  const std::vector<xferView> moving{rowOf(xferState::Active, 10, 5)};
  const std::string folder = "C:\\Users\\ann\\Inbox";
  const base::SteadyTime droppedAt = h.clock().now();
  pillFrame(h, *view, moving, true, folder, droppedAt);
  EXPECT_EQ(view->shelf->quiet, "⇅  1 left · 5 B  →  C:\\Users\\ann\\Inbox");
  ASSERT_TRUE(h.core().wakeAt());
  // Without a requested wake the folder would stay on an idle screen until some other event
  // brought a frame.
  EXPECT_EQ(*h.core().wakeAt(), droppedAt + kPillDestShow);

  h.clock().advance(11s);
  pillFrame(h, *view, moving, true, folder, droppedAt);
  EXPECT_NE(view->shelf->quiet.find("  →  "), std::string::npos);
  // 11 s + 1 s lands exactly on the limit, where the folder is already gone while the summary
  // stays.
  h.clock().advance(1s);
  pillFrame(h, *view, moving, true, folder, droppedAt);
  EXPECT_EQ(view->shelf->quiet, "⇅  1 left · 5 B");

  // The folder only rides on a pill: nothing moving and no "✓" left, or no link, show nothing.
  auto quiet = makeUI();
  // A fresh view has never seen a row moving, so it has no check mark to show and the folder has
  // no text to ride on.
  pillFrame(h, *quiet, {}, true, folder, h.clock().now());
  EXPECT_TRUE(quiet->shelf->quiet.empty());
  pillFrame(h, *quiet, moving, false, folder, h.clock().now());
  EXPECT_TRUE(quiet->shelf->quiet.empty()) << "no link, no pill";
}

TEST_F(TransferPillTest, SixDpIsStillAClickSevenDpDragsAndOpensNothing) {
  auto view = makeUI();
  // Two pixels per dp: the slop is 12 px.
  gx::Harness h({.size = {900, 500}, .metric = {2, 2}});
  const std::vector<xferView> moving{rowOf(xferState::Active, 10, 5)};
  pillFrame(h, *view, moving);
  const gx::RectF before = body(h)->rect;
  const gx::PointF grip = mid(before);

  // Press, move and release each get their own frame, so the pill sees every stage of the gesture.
  // The move of 12 px is 6 dp, exactly the slop, which still counts as a click.
  h.press(grip);
  pillFrame(h, *view, moving);
  h.move(grip + gx::PointF{12, 0});
  pillFrame(h, *view, moving);
  h.release(grip + gx::PointF{12, 0});
  pillFrame(h, *view, moving);
  EXPECT_EQ(body(h)->rect, before) << "6 dp: the pill stays";
  EXPECT_EQ(opened_, 1) << "and the press was a click";

  h.press(grip);
  pillFrame(h, *view, moving);
  h.move(grip + gx::PointF{14, 0});
  pillFrame(h, *view, moving);
  // Once past the slop the pill moves by the whole 14 px, not by the 2 px beyond it, so the point
  // that was gripped stays under the pointer.
  EXPECT_EQ(body(h)->rect.min.x, before.min.x + 14) << "7 dp: the pill follows the pointer";
  h.move(grip + gx::PointF{14, -40});
  pillFrame(h, *view, moving);
  h.release(grip + gx::PointF{14, -40});
  pillFrame(h, *view, moving);
  EXPECT_EQ(body(h)->rect.min, (before.min + gx::PointF{14, -40}));
  EXPECT_EQ(opened_, 1) << "a drag opens nothing";
  EXPECT_TRUE(view->shelf->pill.moved);

  // Dropped against the right edge, it stays inside a narrower picture.
  h.press(mid(body(h)->rect));
  pillFrame(h, *view, moving);
  h.move(mid(body(h)->rect) + gx::PointF{2000, 0});
  pillFrame(h, *view, moving);
  // The pill was gripped at its centre, so releasing at the centre of the pill as now drawn leaves
  // it against the edge.
  h.release(mid(body(h)->rect));
  pillFrame(h, *view, moving);
  EXPECT_FLOAT_EQ(body(h)->rect.max.x, 900);
  // The narrower window arrives with no pointer event: the stored place has to be fitted again
  // when the pill is drawn, not just while dragging.
  h.options().size = {600, 500};
  pillFrame(h, *view, moving);
  EXPECT_LE(body(h)->rect.max.x, 600) << "pushed back inside";
  EXPECT_GE(body(h)->rect.min.x, 0);
}

// [SECTION] Through the program's frame

class PillSessionTest : public WindowTest {
 protected:
  // A destructor's body runs before the members are destroyed, so the sessions end while the saver
  // and its folder still exist.
  ~PillSessionTest() override { endSessions(); }

  testsupport::TempDir here_;
  testsupport::TempDir transfersDir_;
  // The lambda reads transfersDir_ through this, so the folder is declared first and outlives the
  // saver.
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
};

TEST_F(PillSessionTest, ALiveTransferShowsThePillWhoseClickOpensFilesUntilTheLinkDrops) {
  KeyedPipe pipe;
  auto app = linkedWithFiles(pipe, saver_);  // the host stays silent
  auto view = makeUI();
  gx::Harness h({.size = {1200, 800}});
  Files& files = *dynamic_cast<Files*>(&app->files());
  // Ten bytes that a silent host never sends: the row stays unfinished for the whole test, and its
  // summary keeps reading 10 B left.
  files.transfers().enqueueDownload("/srv", "a.bin", here_.file("a.bin"), 10, 0, "");

  frame(h, *view, *app);
  EXPECT_EQ(view->tab, kTabScreen);
  EXPECT_EQ(view->shelf->quiet.rfind("⇅  1 left", 0), 0u) << view->shelf->quiet;
  EXPECT_TRUE(shows(h, view->shelf->quiet)) << "over the picture";

  tap(h, *view, *app, &view->shelf->peekBtn);
  EXPECT_EQ(view->tab, kTabFiles) << "the pill's click opens the Files workspace";

  // Going back to the screen tab brings the pill back first, so its absence after the disconnect
  // is due to the link and not to the open Files tab.
  view->tab = kTabScreen;
  frame(h, *view, *app);
  ASSERT_FALSE(view->shelf->quiet.empty());
  app->disconnect();
  frame(h, *view, *app);
  EXPECT_TRUE(view->shelf->quiet.empty()) << "gone the frame after the link drops";
  EXPECT_FALSE(textOp(drawnOps(h), "⇅  1 left · 10 B"));
}

}  // namespace
}  // namespace viewerapp::testing_window
