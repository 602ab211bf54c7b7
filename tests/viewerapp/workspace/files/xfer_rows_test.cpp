// The transfer shelf's lines: what a row says and how it is coloured in each state (finished,
// running, of unknown size, failed and resumable, interrupted, queued by priority, verifying), a
// batch's summary, the lines of a list with a group expanded, and a row drawn with its bar.
#include <chrono>
#include <set>

#include <imgui.h>

#include "base/format.h"
#include "viewerapp/files/files.h"
#include "viewerapp/kit/format_helpers.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/xfer_rows.h"

namespace viewerapp::testing_window {
namespace {

using namespace std::chrono_literals;
using gx::detail::OpKind;

// The expected texts below print one of these as "1.0 MB", so sizes are counted in steps of 1024
// but labelled MB.
constexpr int64_t kMiB = 1 << 20;
// A fixed instant instead of the real clock makes the elapsed texts exact: a start at kNow - 10s
// must read "0:10 elapsed".
const base::SteadyTime kNow = base::SteadyTime{} + 1000s;

// Each call makes its own xfer, so rows built by separate calls differ in ptr, which flattenShelf
// uses as a lone row's key. A copy of a view shares the pointer of its source.
xferView rowOf(xferState state, xferDir dir = xferDir::Download) {
  xferView v;
  v.name = "report.pdf";
  v.state = state;
  v.dir = dir;
  v.ptr = std::make_shared<xfer>();
  return v;
}

class XferRowTest : public WindowTest {};

TEST_F(XferRowTest, RowTextsAndColoursFollowTheState) {
  struct Case {
    std::string what;
    xferView view;
    std::string status, detail, note;
    gx::Color statusColor;
    float fraction;
  };
  const gx::Color text = paletteColor(Role::Text), muted = paletteColor(Role::MutedText);
  const gx::Color success = paletteColor(Role::Success), error = paletteColor(Role::Error);

  // 185 s is 3 * 60 + 5, hence "3:05". The size set here must not bring up a detail text on a
  // finished row.
  xferView verified = rowOf(xferState::Done);
  verified.verified = true;
  verified.dur = 185s;
  verified.size = 10;
  xferView plainDone = rowOf(xferState::Done);

  // 10 of 40 MB gives 25% and a fraction of 0.25; the 30 MB left at 1 MB/s give "~0:30 left".
  xferView active = rowOf(xferState::Active, xferDir::Upload);
  active.size = 40 * kMiB;
  active.done = 10 * kMiB;
  active.rate = kMiB;
  active.startAt = kNow - 10s;
  // With size left at its default there is no total to divide by, so percent, total and time left
  // all drop out and the bar stays at 0. Only rateSmooth is set here and only rate in the row
  // above, yet both rows must show a speed.
  xferView unknownSize = rowOf(xferState::Active);
  unknownSize.done = 3 * kMiB;
  unknownSize.rateSmooth = 2 * kMiB;
  xferView noRate = rowOf(xferState::Active);
  noRate.size = 100;

  // The bar stays where the transfer stopped: 2 of 10 MB is 0.2. The bytes already here are
  // mentioned only because the row is resumable and a download.
  xferView failed = rowOf(xferState::Error);
  failed.errMsg = "the link dropped";
  failed.resumable = true;
  failed.done = 2 * kMiB;
  failed.size = 10 * kMiB;
  // Only the direction differs from the row above. An upload without overwrite goes to a new name
  // and cannot be continued, so detail and note must vanish while status and fraction stay.
  xferView failedKeepBoth = failed;
  failedKeepBoth.dir = xferDir::Upload;

  // Queued together with resumable reads as interrupted, in the plain text colour rather than the
  // muted one of a row merely waiting. With done equal to size, 5 of 5, the bar is full although
  // the transfer is not finished.
  xferView allThere = rowOf(xferState::Queued);
  allThere.resumable = true;
  allThere.size = allThere.done = 5;
  xferView high = rowOf(xferState::Queued);
  high.prio = kPrioHigh;
  xferView low = rowOf(xferState::Queued);
  low.prio = kPrioLow;

  // The texts are compared whole, so the two spaces on either side of each "·" count. The
  // verifying row has no sizes set and still expects 0.99, a bar just short of full.
  const std::vector<Case> cases{
      {"verified in 3:05", verified, "verified  ·  in 3:05", "", "", success, 1},
      {"done without a duration", plainDone, "done", "", "", success, 1},
      {"active with a rate", active, "25%  ·  1.0 MB/s", "10.0 MB / 40.0 MB  ·  0:10 elapsed  ·  ~0:30 left", "", text,
       0.25f},
      {"unknown size: no percent, no leading separator", unknownSize, "2.0 MB/s", "3.0 MB", "", text, 0},
      {"no rate yet", noRate, "0%", "0 B / 100 B", "", text, 0},
      {"failed resumable download", failed, "failed: the link dropped", "2.0 MB of 10.0 MB on this computer",
       "Those bytes are a valid start — run this transfer again and it continues from there.", error, 0.2f},
      {"failed upload under a new name", failedKeepBoth, "failed: the link dropped", "", "", error, 0.2f},
      {"interrupted with every byte here", allThere, "interrupted", "every byte is already on this computer",
       "It continues when the link is back, to confirm them with the remote machine.", text, 1},
      {"queued high", high, "queued · high", "", "", toGx(kBrandYellow), 0},
      {"queued normal", rowOf(xferState::Queued), "queued…", "", "", muted, 0},
      {"queued low", low, "queued · low", "", "", muted, 0},
      {"canceled", rowOf(xferState::Canceled), "canceled", "", "", muted, 0},
      {"verifying", rowOf(xferState::Verifying), "verifying…", "", "", text, 0.99f},
  };
  for (const Case& c : cases) {
    // Names the case in every failure below, which would otherwise report only the shared line.
    SCOPED_TRACE(c.what);
    const xferLines lines = xferRowLines(c.view, kNow);
    EXPECT_EQ(lines.status, c.status);
    EXPECT_EQ(lines.detail, c.detail);
    EXPECT_EQ(lines.note, c.note);
    EXPECT_EQ(lines.statusColor, c.statusColor);
    // The fraction may come from a division, as 2 / 10 does, so it is compared with a tolerance
    // for rounding.
    EXPECT_FLOAT_EQ(lines.fraction, c.fraction);
  }
}

TEST_F(XferRowTest, InterruptedRowsSayWhatHappensWhenTheLinkIsBack) {
  // Nothing has been moved yet (done is 0), so the note promises a continuation but the detail has
  // no bytes to report.
  xferView fresh = rowOf(xferState::Queued);
  fresh.resumable = true;
  fresh.size = 10;
  EXPECT_EQ(xferRowLines(fresh, kNow).note, "It continues from where it stopped when the link is back.");
  EXPECT_EQ(xferRowLines(fresh, kNow).detail, "");

  xferView partway = fresh;
  partway.done = 4;
  EXPECT_EQ(xferRowLines(partway, kNow).detail, "4 B of 10 B on this computer");
  EXPECT_EQ(xferRowLines(partway, kNow).note,
            "It continues from there when the link is back — those bytes are not sent again.");

  // Same state as fresh, but an upload with overwrite unset, which turns the promise to continue
  // into a restart.
  xferView keepBoth = fresh;
  keepBoth.dir = xferDir::Upload;
  EXPECT_EQ(xferRowLines(keepBoth, kNow).note,
            "It starts again from the beginning when the link is back — a \"keep both\" copy cannot be continued.");
  // With overwrite set the bytes count as kept, and 10 of 10 selects the "every byte" wording; for
  // an upload they lie on the remote machine, not on this computer.
  keepBoth.overwrite = true;
  keepBoth.done = 10;
  EXPECT_EQ(xferRowLines(keepBoth, kNow).detail, "every byte is already on the remote machine");
}

TEST_F(XferRowTest, GroupsSumTheirRowsAndAnExpandedGroupListsThem) {
  std::vector<xferView> list;
  // The name is the row's index in the list, so f0 to f6 tell the order of adding in the checks
  // below. Batch 0 stands for no batch.
  auto add = [&](int batch, xferState state, bool resumable = false) {
    xferView v = rowOf(state);
    v.batch = batch;
    v.resumable = resumable;
    v.name = "f" + std::to_string(list.size());
    list.push_back(v);
  };
  // f2 splits batch 7 on purpose: grouping must gather rows that are not adjacent. The groups come
  // out in the order of their first rows: 7, 0, 9.
  add(7, xferState::Done);
  add(7, xferState::Done);
  add(0, xferState::Active);
  add(7, xferState::Queued, true);
  add(7, xferState::Queued);
  add(7, xferState::Active);
  add(9, xferState::Canceled);

  const std::vector<xferGroup> groups = groupXfers(list);
  ASSERT_EQ(groups.size(), 3u) << "batch 7, the row outside any batch, batch 9";
  EXPECT_EQ(groups[0].rows.size(), 5u);
  EXPECT_EQ(groups[0].doneCount, 2);
  // f3, f4 and f5 remain; f3 is interrupted and counts in both numbers.
  EXPECT_EQ(groups[0].remaining, 3);
  EXPECT_EQ(groups[0].interrupted, 1);
  EXPECT_EQ(groups[1].batch, 0);
  EXPECT_EQ(groups[1].rows.front().name, "f2");

  // Newest first; a batch of one row is a plain row.
  const std::vector<shelfLine> closed = flattenShelf(groups, {});
  // Group 7 comes last although its row f5 is newer than f2: a group's place follows its first
  // row, not its latest.
  ASSERT_EQ(closed.size(), 3u) << "batch 9's only row, the single row, group 7";
  EXPECT_FALSE(closed[0].isGroup);
  // A lone row's key has batch 0 even when the row belongs to a batch, here 9, and its transfer's
  // pointer tells it apart. A group's key is the reverse: the batch number and no pointer.
  EXPECT_EQ(closed[0].key, (shelfKey{0, list[6].ptr.get()}));
  EXPECT_EQ(closed[1].row.name, "f2");
  EXPECT_EQ(closed[1].key, (shelfKey{0, list[2].ptr.get()}));
  EXPECT_TRUE(closed[2].isGroup);
  EXPECT_EQ(closed[2].key, (shelfKey{7, nullptr}));
  const std::vector<shelfLine> open = flattenShelf(groups, {7});
  ASSERT_EQ(open.size(), 8u) << "the five rows of batch 7 follow its line";
  std::vector<std::string> members;
  // The first three lines are f6, f2 and group 7's own line, as in the closed list; the members
  // start after them.
  for (size_t i = 3; i < open.size(); ++i) {
    EXPECT_TRUE(open[i].member);
    members.push_back(open[i].row.name);
  }
  EXPECT_EQ(members, (std::vector<std::string>{"f5", "f4", "f3", "f1", "f0"})) << "last row first";
  EXPECT_FALSE(open[1].member) << "a row outside any batch is no member";

  // The lines' texts as drawn.
  gx::Harness h({.size = {600, 400}});
  auto drawGroup = [&](const xferGroup& g) {
    h.frame([&](gx::Frame& f) { xferGroupRow(gx::TextTheme{}, g, false, nullptr, nullptr, nullptr, f.context()); });
  };
  drawGroup(groups[0]);
  EXPECT_TRUE(shows(h, "2 / 5  ·  1 interrupted")) << testsupport::joinedText(drawnOps(h));
  EXPECT_NE(testsupport::joinedText(drawnOps(h)).find("▸"), std::string::npos) << "the collapsed mark";
  EXPECT_TRUE(shows(h, "5 files")) << "a batch without a name counts its files";

  // Only the count is changed, not the rows, so the line must take its failures from the group's
  // counters.
  xferGroup failing = groups[0];
  failing.failed = 1;
  drawGroup(failing);
  const auto failedText = textOp(drawnOps(h), "1 failed");
  ASSERT_TRUE(failedText) << "failures show while other rows still run";
  EXPECT_EQ(failedText->second.color, paletteColor(Role::Error));

  drawGroup(groups[2]);
  const auto canceled = textOp(drawnOps(h), "canceled");
  ASSERT_TRUE(canceled);
  EXPECT_EQ(canceled->second.color, paletteColor(Role::MutedText));
}

TEST_F(XferRowTest, AFinishedRowIsGreenWithAFullBar) {
  xferView v = rowOf(xferState::Done);
  v.verified = true;
  v.dur = 185s;
  gx::Harness h({.size = {500, 200}});
  // The address of its cancel member is what areaOf looks up later to find where the × was laid
  // out.
  shelfCtl ctl;
  h.frame([&](gx::Frame& f) { xferSingleRow(gx::TextTheme{}, &ctl, nullptr, false, f.context(), v); });
  const auto all = drawnOps(h);
  const auto status = textOp(all, "verified  ·  in 3:05");
  ASSERT_TRUE(status) << testsupport::joinedText(all);
  EXPECT_EQ(status->second.color, paletteColor(Role::Success));
  EXPECT_NE(testsupport::joinedText(all).find("▼"), std::string::npos) << "a download's mark";
  ASSERT_TRUE(textOp(all, "×")) << "a line with controls has its cancel button";
  // The bar: a track and a fill of the same width, the fill in the success colour.
  const gx::RectF cancel = areaOf(h, &ctl.cancel);
  ASSERT_FALSE(cancel.empty());
  std::vector<gx::RectF> bars;
  for (const auto& d : all) {
    // Height and colour together pick out the fill alone; the track has another colour, so exactly
    // one match is expected.
    if (d.kind == OpKind::FillRoundRect && d.rect.h() == 5 && d.color == paletteColor(Role::Success)) bars.push_back(d.rect);
  }
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].min.x, 0);
  EXPECT_NEAR(bars[0].max.x, cancel.min.x - 8, 1) << "the bar spans the body, up to the gap before ×";
}

// The width a text op covers, in the font and size it was drawn with.
float widthOf(const testsupport::Drawn& op) {
  // For a text op the tag holds the font and f the size. A wrap width of 0 measures the text as a
  // single line.
  const auto* font = static_cast<const ImFont*>(op.tag);
  return font->CalcTextSizeA(op.f, FLT_MAX, 0, op.text.data(), op.text.data() + op.text.size()).x;
}

// A failed row's reason is long (a folder tree that goes deeper than the download allows, say):
// the name stays whole and in sight, and the reason is drawn beside it, never over it, in at most
// two lines that end in "…" when it goes on.
TEST_F(XferRowTest, AFailedRowsLongReasonNeverCoversItsName) {
  xferView v = rowOf(xferState::Error);
  v.name = "quarterly reports";
  v.errMsg = base::format(kTooDeepRowText, kMaxDownloadDepth);
  gx::Harness h({.size = {500, 200}});
  shelfCtl ctl;
  h.frame([&](gx::Frame& f) { xferSingleRow(gx::TextTheme{}, &ctl, nullptr, false, f.context(), v); });
  const auto all = drawnOps(h);
  const auto name = textOp(all, v.name);
  ASSERT_TRUE(name) << "the name is not drawn whole: " << testsupport::joinedText(all);
  const float nameEnd = name->second.rect.min.x + widthOf(name->second);
  const gx::RectF cancel = areaOf(h, &ctl.cancel);
  ASSERT_FALSE(cancel.empty());
  std::string reason;
  std::set<float> lines;
  for (const auto& op : all) {
    // The error colour is what marks an op as part of the reason, so the name and the × are
    // skipped.
    if (op.kind != OpKind::Text || op.color != paletteColor(Role::Error)) continue;
    EXPECT_GE(op.rect.min.x, nameEnd) << "\"" << op.text << "\" is drawn over the name";
    EXPECT_LE(op.rect.min.x + widthOf(op), cancel.min.x) << "\"" << op.text << "\" runs under the ×";
    // Wrapping drops the space between two lines, so it is put back here. A "…" drawn as an op of
    // its own follows its word directly and gets none.
    if (!reason.empty() && op.text != "…") reason += " ";
    reason += op.text;
    // Ops on one line share their top edge, so the set counts lines rather than ops.
    lines.insert(op.rect.min.y);
  }
  EXPECT_EQ(lines.size(), 2u) << reason;
  ASSERT_TRUE(reason.ends_with("…")) << reason;
  // The mark takes several bytes in UTF-8, so its own length is cut off, not one character.
  const std::string shown = reason.substr(0, reason.size() - std::string_view("…").size());
  const std::string whole = "failed: " + v.errMsg;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(whole.rfind(shown, 0), 0u) << "the reason's start, as it reads: " << reason;
}

}  // namespace
}  // namespace viewerapp::testing_window
