// The pure parts of a move: what a paste comes to, the batch name and the notes.
#include <gtest/gtest.h>

#include "viewerapp/files/move_plan.h"

namespace viewerapp {
namespace {

// Each row gives planPaste a cut and a destination and checks all three parts of its answer. Not
// handled leaves the paste to be a plain copy; handled without a plan is a refusal explained by
// the note; handled with a plan is a move, and its note is empty.
TEST(MovePlanTest, APasteBecomesAPlanARefusalOrAPlainCopy) {
  // Two items here and one in the remote cut, so that the count in the expected plans shows which
  // cut it was taken from.
  const cutMarker localCut{.remote = false, .dir = "/home/ana", .items = {{.Name = "a.txt"}, {.Name = "b"}}};
  const cutMarker remoteCut{.remote = true, .dir = "C:\\Users\\bo", .items = {{.Name = "r.log"}}};
  struct Case {
    const char* what;
    std::optional<cutMarker> cut;
    bool destRemote;
    std::string destDir;
    std::optional<pendMove> plan;
    bool handled;
    std::string note;
  };
  // An empty destination folder stands for the drive list on either side. The rows for it cross
  // from one pane to the other, so the same-pane refusal cannot answer in its place. In a plan the
  // last number is the count of cut items: 2 for localCut, 1 for remoteCut.
  const Case cases[] = {
      {"no cut: a plain copy", std::nullopt, true, "/srv", std::nullopt, false, ""},
      {"local cut pasted locally", localCut, false, "/tmp", std::nullopt, true, std::string(kMoveSamePane)},
      {"remote cut pasted remotely", remoteCut, true, "C:\\", std::nullopt, true, std::string(kMoveSamePane)},
      {"into the remote drive list", localCut, true, "", std::nullopt, true, std::string(kMoveIntoDriveList)},
      {"into the local drive list", remoteCut, false, "", std::nullopt, true, std::string(kMoveIntoDriveList)},
      {"local to remote", localCut, true, "/srv", pendMove{true, "/srv", 2}, true, ""},
      {"remote to local", remoteCut, false, "/home/ana", pendMove{false, "/home/ana", 1}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pastePlan got = planPaste(c.cut, c.destRemote, c.destDir);
    EXPECT_EQ(got.plan, c.plan);
    EXPECT_EQ(got.handled, c.handled);
    EXPECT_EQ(got.note, c.note);
  }
}

TEST(MovePlanTest, BatchNamesAndNotes) {
  // A single item gives the batch its own name; with several, only their count is shown.
  EXPECT_EQ(moveBatchName({{.Name = "report.pdf"}}), "Move · report.pdf");
  EXPECT_EQ(moveBatchName({{.Name = "a"}, {.Name = "b"}, {.Name = "c"}}), "Move · 3 items");
  // The first argument is the item the move stopped at, the second the reason shown in brackets.
  EXPECT_EQ(moveStoppedNote("b.bin", "canceled"),
            "Move stopped at b.bin (canceled). Verified items stayed moved; everything else stays at the SOURCE — "
            "any partial copies at the destination are incomplete.");
  // Unlike the stopped note, this one says that the named item's copy is complete and only its
  // original remains, so the reader does not take that copy for a partial one.
  EXPECT_EQ(moveKeptNote("x", "why"),
            "Copied x — the copy here is complete and verified, but the ORIGINAL IS STILL on the remote machine "
            "(why), so this item was COPIED, not moved. The machine's own reason is in the session log. Items moved "
            "before it stayed moved; everything after it stays at the SOURCE — any partial copies at the destination "
            "are incomplete.");
}

}  // namespace
}  // namespace viewerapp
