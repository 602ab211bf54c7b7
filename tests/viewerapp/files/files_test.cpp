// The files object inside a session: browsing both panes (the local listing, the remote request,
// its watchdog and the notes), and the remote file calls over the session's own link and
// dispatch. The test plays the host on an in-memory link.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "viewerapp/files/test_saver.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/sent_wait.h"
#include "viewerapp/session/app_fixture.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

class FilesTest : public SessionTest {
 protected:
  // A session whose files object is the real one, on the given clock and its scheduler.
  AppServices withFiles(base::Clock* clock = nullptr, base::Scheduler* scheduler = nullptr) {
    AppServices out = services(clock);
    out.scheduler = scheduler;
    out.makeFiles = [this](App& app) { return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .saver = &testXferSaver()}); };
    return out;
  }
  static Files& filesOf(App& app) { return static_cast<Files&>(app.files()); }

  // A session on a pipe link the test plays the host on, accepted by the host.
  std::shared_ptr<App> accepted(KeyedPipe& pipe, AppServices with) {
    auto app = makeApp("10.0.0.5", 9150, std::move(with));
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe.link));
    app->onCtrl(consent("accepted"));
    EXPECT_EQ(app->state(), kStateConnected);
    return app;
  }

  // Returns once the scheduler has run every timer that is due now.
  static void runDueTimers(base::Scheduler& scheduler) {
    std::promise<void> ran;
    scheduler.runAfter(base::Duration::zero(), [&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  }

  fsxLogGate gate_;
};

// [SECTION] Local pane

TEST_F(FilesTest, TheLocalPaneListsAFolderAndRemembersIt) {
  std::filesystem::create_directories(temp_.file("docs/inner"));
  std::ofstream(temp_.file("docs/a.txt")) << "abc";
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  ASSERT_EQ(app->files().view().local.path, temp_.path()) << "a new session opens the home folder";

  const int64_t before = app->files().view().local.listVer;
  app->notePane(false, "a note");
  EXPECT_EQ(app->files().view().local.note, "a note");
  app->files().localBrowse(temp_.path(), "docs");
  const localPane pane = app->files().view().local;
  EXPECT_EQ(pane.path, temp_.file("docs"));
  EXPECT_EQ(pane.parent, temp_.path());
  EXPECT_EQ(pane.err, "");
  EXPECT_EQ(pane.note, "") << "browsing clears the note";
  EXPECT_EQ(pane.listVer, before + 1);
  ASSERT_EQ(pane.entries.size(), 2u);
  EXPECT_EQ(pane.entries[0], (wire::DirEntry{.Name = "inner", .IsDir = true, .Size = pane.entries[0].Size,
                                             .Mtime = pane.entries[0].Mtime}));
  EXPECT_EQ(pane.entries[1].Name, "a.txt");
  EXPECT_EQ(pane.entries[1].Size, 3);
  EXPECT_EQ(app->prefsCopy().localPath, temp_.file("docs"));
  EXPECT_TRUE(eventually([&] { return store_->readPrefsRaw().localPath == temp_.file("docs"); }))
      << "the folder is saved as the preference";
}

TEST_F(FilesTest, TheLocalPaneAtARootTheDriveListAndAFailure) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  app->files().localBrowse("/", "");
  EXPECT_EQ(app->files().view().local.path, "/");
  EXPECT_EQ(app->files().view().local.parent, "") << "nothing above a root";

  app->files().localBrowse("", "");
  localPane drives = app->files().view().local;
  EXPECT_EQ(drives.path, "");
  EXPECT_EQ(drives.parent, "");
  EXPECT_EQ(drives.entries, (std::vector<wire::DirEntry>{{.Name = "/", .IsDir = true}}));

  app->files().localBrowse(temp_.path() + "/gone/", "");
  const localPane failed = app->files().view().local;
  EXPECT_EQ(failed.path, temp_.file("gone")) << "the pane moves to the folder asked for";
  EXPECT_EQ(failed.parent, temp_.path());
  EXPECT_TRUE(failed.entries.empty());
  EXPECT_EQ(failed.err, "open " + temp_.file("gone") + ": no such file or directory");
  EXPECT_NE(app->prefsCopy().localPath, temp_.file("gone")) << "a failed listing is not remembered";
}

// [SECTION] Remote pane

TEST_F(FilesTest, ARemoteListingWithoutALinkSaysNotConnected) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  app->notePane(true, "old note");
  app->files().remoteBrowse("/srv", "");
  const remotePane pane = app->files().view().remote;
  EXPECT_FALSE(pane.pending);
  EXPECT_EQ(pane.err, "Not connected.");
  EXPECT_EQ(pane.note, "") << "a request clears the note";
  EXPECT_EQ(pane.remoteSeq, 1);
}

TEST_F(FilesTest, ARemoteRequestAndItsWatchdog) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, withFiles(&manualClock_, &manualScheduler()));
  const wire::Msg first = awaitSent(inbox, "fs-list");
  EXPECT_EQ(first.Path, "") << "no folder remembered for this host: the drive list";

  app->files().remoteBrowse("/home/ana", "docs");
  const wire::Msg asked = awaitSent(inbox, "fs-list", 1);
  EXPECT_EQ(asked.Path, "/home/ana");
  EXPECT_EQ(asked.Name, "docs") << "the child goes as the name";
  EXPECT_EQ(asked.ID, first.ID + 1);
  EXPECT_TRUE(app->files().view().remote.pending);

  // Six seconds without an answer: the pane says so, once, and the quiet log says why.
  manualClock_.advance(kListingWatchdog - 1ms);
  runDueTimers(manualScheduler());
  EXPECT_EQ(app->files().view().remote.err, "") << "not before six seconds";
  manualClock_.advance(1ms);
  runDueTimers(manualScheduler());
  remotePane pane = app->files().view().remote;
  EXPECT_EQ(pane.err, "No response from the host (still connected?).");
  EXPECT_FALSE(pane.pending);
  EXPECT_TRUE(eventually([&] { return quiet_.count("fs: no listing after 6s — the pane says so") == 1; }));

  // The answer that comes late still counts, and clears the text.
  wire::Msg late = msg("fs-listing");
  late.ID = asked.ID;
  late.Path = "/home/ana/docs";
  late.Parent = "/home/ana";
  pipe.hostSend(kChannelControl, wire::encode(late));
  ASSERT_TRUE(eventually([&] { return app->files().view().remote.path == "/home/ana/docs"; }));
  pane = app->files().view().remote;
  EXPECT_EQ(pane.err, "");
  EXPECT_EQ(pane.parent, "/home/ana");
}

TEST_F(FilesTest, ANewerRequestAListingOrANoteSilenceTheWatchdog) {
  struct Case {
    const char* name;
    std::function<void(App&, KeyedPipe&, int64_t id)> meanwhile;
  };
  const std::vector<Case> cases = {
      {"a newer request", [](App& app, KeyedPipe&, int64_t) { (void)filesOf(app).beginRemoteListing(); }},
      {"a listing", [](App& app, KeyedPipe&, int64_t id) {
         wire::Msg listing = msg("fs-listing");
         listing.ID = id;
         listing.Path = "/srv";
         app.onCtrl(listing);
       }},
      {"a note", [](App& app, KeyedPipe&, int64_t) { app.notePane(true, "x: could not create the folder"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedPipe pipe;
    HostInbox inbox(pipe);
    auto app = accepted(pipe, withFiles(&manualClock_, &manualScheduler()));
    const wire::Msg asked = awaitSent(inbox, "fs-list");
    c.meanwhile(*app, pipe, asked.ID);
    manualClock_.advance(kListingWatchdog + 1s);
    runDueTimers(manualScheduler());
    EXPECT_EQ(app->files().view().remote.err, "");
    app->disconnect();
  }
}

// [SECTION] Remote file calls through the session

TEST_F(FilesTest, CallsGoOverTheLinkAndTheirAnswersComeBackThroughTheDispatch) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = makeApp("10.0.0.5", 9150, withFiles(&manualClock_, &manualScheduler()));
  app->setState(kStateConnecting, "");
  ASSERT_TRUE(app->startSession(pipe.link));

  // Waiting for the host's consent: refused at once, nothing sent.
  auto early = filesOf(*app).fsx().fsxStatTimed("/srv/a");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().text(), "the session has not been accepted yet");
  EXPECT_EQ(kindsOf(inbox.sent()), (std::vector<std::string>{"viewerinfo"}));

  pipe.hostSend(kChannelControl, R"({"kind":"consent","state":"accepted"})");
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
  auto stat = std::async(std::launch::async, [&] { return filesOf(*app).fsx().fsxStatTimed("/srv/a"); });
  const wire::Msg request = awaitSent(inbox, "fsx-stat");
  EXPECT_EQ(request.Path, "/srv/a");
  pipe.hostSend(kChannelControl,
                base::format(R"({"kind":"fsx-r","id":%d,"exists":true,"isdir":false,"size":42})", request.ID));
  auto got = stat.get();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->size, 42);

  // An answer whose data is not base64 fails its read at once with the reason. The session's
  // clock stands still: a call that waited for its time limit would never return.
  auto read = std::async(std::launch::async, [&]() -> base::Result<std::string> {
    ZVN_TRY(wire::Msg reply, filesOf(*app).fsx().fsxCall(fsxReadRequest("/srv/a", 0, 16)));
    return fsxBytesOf(std::move(reply));
  });
  const wire::Msg readRequest = awaitSent(inbox, "fsx-read");
  pipe.hostSend(kChannelControl, base::format(R"({"kind":"fsx-r","id":%d,"data":"not base64!"})", readRequest.ID));
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  auto bytes = read.get();
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text(), "wire: \"data\" is not valid base64: base64: illegal data at input byte 3");
}

TEST_F(FilesTest, AReplacedLinkFailsItsCallsWhileTheSessionGoesOn) {
  KeyedPipe first;
  HostInbox inbox(first);
  auto app = accepted(first, withFiles(&manualClock_, &manualScheduler()));
  auto call = std::async(std::launch::async, [&] { return filesOf(*app).fsx().fsxMkdir("/srv/new"); });
  const wire::Msg request = awaitSent(inbox, "fsx-mkdir");

  // A direct link takes over, as after the relay-to-direct upgrade.
  KeyedPipe second;
  ASSERT_TRUE(app->startSession(second.link));
  manualClock_.advance(kFsxLinkCheck);
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  auto failed = call.get();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(kFsxDropped));
  EXPECT_TRUE(app->isCurrent(second.link));

  // The old link's late answer finds nobody.
  app->files().onFsxAnswer(wire::Msg{.Kind = "fsx-r", .ID = request.ID});
  EXPECT_EQ(filesOf(*app).fsx().fsxPending(), 0u);
  first.link->close();  // its read task ends
}

}  // namespace
}  // namespace viewerapp::testing_support
