// What a frame copies of the panes: both listings shared with the session (a frame of a folder of
// any size copies no entry), and a frame keeps drawing the listing it took while the session
// takes a new one.
#include <fstream>

#include "../files/test_saver.h"
#include "viewerapp/files/files.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/window_fixture.h"

namespace viewerapp::testing_window {
namespace {

class FrameSnapshotTest : public WindowTest {
 protected:
  ~FrameSnapshotTest() override { endSessions(); }

  // A linked session with the files object; the listing it asks for on acceptance is answered
  // with `entries` in /srv.
  std::shared_ptr<App> listing(std::vector<wire::DirEntry> entries) {
    AppServices with = services();
    with.makeFiles = filesWith({.saver = &testing_support::testXferSaver()});
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe_.link));
    app->onCtrl(consent("accepted"));
    answer(*app, "/srv", std::move(entries));
    return app;
  }
  static void answer(App& app, const std::string& path, std::vector<wire::DirEntry> entries) {
    wire::Msg listed = msg("fs-listing");
    listed.ID = app.remotePaneSnapshot().remoteSeq;
    listed.Path = path;
    listed.Entries = std::move(entries);
    app.onCtrl(listed);
  }
  static std::vector<wire::DirEntry> files(int count, const std::string& prefix) {
    std::vector<wire::DirEntry> out;
    for (int i = 0; i < count; ++i) out.push_back({.Name = prefix + std::to_string(i), .Size = i});
    return out;
  }

  testing_support::KeyedPipe pipe_;
};

TEST_F(FrameSnapshotTest, FramesShareBothListingsWithTheSession) {
  auto app = listing(files(1000, "remote-"));
  std::ofstream(temp_.file("note.txt")) << "x";
  app->files().localBrowse(temp_.path(), "");
  const frameSnap first = takeFrameSnapshot(*app, files_, snapPanes::Take);
  const frameSnap second = takeFrameSnapshot(*app, files_, snapPanes::Take);
  ASSERT_TRUE(first.panes && second.panes);
  ASSERT_EQ(first.panes->remote.entries.size(), 1000u);
  EXPECT_TRUE(first.panes->remote.entries.sharesWith(second.panes->remote.entries));
  EXPECT_TRUE(first.panes->remote.entries.sharesWith(app->remotePaneSnapshot().entries));
  ASSERT_FALSE(first.panes->local.entries.empty());
  EXPECT_TRUE(first.panes->local.entries.sharesWith(second.panes->local.entries));

  const frameSnap without = takeFrameSnapshot(*app, files_);
  EXPECT_FALSE(without.panes) << "the panes are taken only when asked";
}

TEST_F(FrameSnapshotTest, AFrameKeepsItsListingWhileTheSessionTakesANewOne) {
  auto app = listing(files(3, "old-"));
  const frameSnap drawing = takeFrameSnapshot(*app, files_, snapPanes::Take);
  app->files().remoteBrowse("/srv", "");
  answer(*app, "/srv", files(2, "new-"));

  ASSERT_TRUE(drawing.panes);
  EXPECT_EQ(drawing.panes->remote.entries, files(3, "old-"));
  const frameSnap next = takeFrameSnapshot(*app, files_, snapPanes::Take);
  EXPECT_EQ(next.panes->remote.entries, files(2, "new-"));
  EXPECT_GT(next.panes->remote.listVer, drawing.panes->remote.listVer);
}

}  // namespace
}  // namespace viewerapp::testing_window
