// What a frame copies of the panes and the chat: both listings and the chat shared with the
// session (a frame of a folder of any size, or of 300 chat lines of 64 KiB, copies no entry and no
// text), and a frame keeps drawing what it took while the session moves on.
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

TEST_F(FrameSnapshotTest, FramesShareTheChatUntilALineArrives) {
  auto app = listing({});
  auto say = [&](size_t i) {
    wire::Msg line = msg("chat");
    line.Name = "host";
    line.Text = "line " + std::to_string(i);
    line.FromHost = true;
    app->onCtrl(line);
  };
  for (size_t i = 0; i < kChatLines; ++i) say(i);
  const frameSnap first = takeFrameSnapshot(*app, files_);
  const frameSnap second = takeFrameSnapshot(*app, files_);
  ASSERT_EQ(first.chat.size(), kChatLines);
  EXPECT_TRUE(first.chat.sharesWith(second.chat)) << "no new line: both frames hold the session's list";
  EXPECT_TRUE(first.chat.sharesWith(app->chatSnapshot()));

  say(kChatLines);  // past the limit: the oldest line goes
  const frameSnap next = takeFrameSnapshot(*app, files_);
  EXPECT_FALSE(next.chat.sharesWith(first.chat)) << "a new line makes a new list";
  ASSERT_EQ(next.chat.size(), kChatLines);
  EXPECT_EQ(next.chat.front().text, "line 1");
  EXPECT_EQ(next.chat.back().text, "line 300");
  for (size_t i = 0; i + 1 < kChatLines; ++i) {
    ASSERT_TRUE(next.chat.sameLine(i, first.chat, i + 1)) << "line " << i << " was copied, not shared";
  }
  // The frame still drawing the old list sees it whole and unchanged.
  ASSERT_EQ(first.chat.size(), kChatLines);
  EXPECT_EQ(first.chat.front().text, "line 0");
  EXPECT_EQ(first.chat.back().text, "line 299");
}

}  // namespace
}  // namespace viewerapp::testing_window
