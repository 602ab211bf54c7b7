// The interrupted-transfer store as a session uses it: the unfinished rows saved after a change
// and gone once finished, the offer made once per session and target and never while rows are
// unfinished, resuming (what is gone locally is skipped) and discarding.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/process.h"
#include "base/text.h"

#include "support/test_programs.h"
#include "viewerapp/files/transfer_fixture.h"

namespace viewerapp::testing_support {
namespace {

namespace fs = std::filesystem;

class ResumeTest : public TransferTest {
 protected:
  xferStoreLocation where() const { return {storePath_, false}; }

  // A session on a pipe link the test plays the host on, not accepted (nothing runs), with the
  // test's own transfers file.
  std::shared_ptr<App> session(KeyedPipe& pipe) {
    AppServices with = services(&manualClock_);
    with.scheduler = &manualScheduler();
    with.makeFiles = [this](App& app) {
      return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .saver = &saver_});
    };
    auto app = makeApp("10.0.0.9", 9150, std::move(with));
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe.link));
    return app;
  }

  persistedXfer saved(int dir, std::string name, std::string localPath, std::string host = "10.0.0.9") {
    return {.Host = std::move(host), .Dir = dir, .Name = std::move(name), .LocalPath = std::move(localPath),
            .RemoteDir = "C:\\in", .Size = 4, .Overwrite = dir == 0, .RemoteMtime = dir == 1 ? 1700000000 : 0};
  }

  // A session's transfer worker saves into saver_ as it ends, so the sessions end before saver_ goes.
  ~ResumeTest() override { endSessions(); }

  std::string storePath_ = temp_.file("transfers.json");
  xferSaver saver_{{.where = [this] { return where(); }}};
};

TEST_F(ResumeTest, UnfinishedRowsAreSavedAndLeaveTheFileWhenTheyEnd) {
  KeyedPipe pipe;
  auto app = session(pipe);
  auto row = queueOf(*app).enqueueDownload("C:\\in", "a.bin", temp_.file("a.bin"), 4, 0, "");
  saver_.flush();
  auto rows = loadAllPersistedXfers(where());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Host, "10.0.0.9");
  EXPECT_EQ(rows[0].Name, "a.bin");
  EXPECT_EQ(rows[0].LocalPath, temp_.file("a.bin"));
  EXPECT_GT(rows[0].SavedAt, 0);
  queueOf(*app).cancelXfer(row);
  saver_.flush();
  EXPECT_TRUE(loadAllPersistedXfers(where()).empty());
}

TEST_F(ResumeTest, TheOfferIsMadeOnceAndResumesWhatIsStillThere) {
  writeFile("kept/file.txt", "four");
  const std::string source = writeFile("source.txt", "four");
  fs::create_directories(temp_.file("a-folder"));
  ASSERT_TRUE(writePersistedXfers(where(), {
      saved(1, "down.bin", temp_.file("kept/down.bin")),
      saved(1, "lost.bin", temp_.file("gone/lost.bin")),
      saved(0, "up.txt", source),
      saved(0, "vanished.txt", temp_.file("vanished.txt")),
      saved(0, "folder", temp_.file("a-folder")),
      saved(1, "other.bin", temp_.file("kept/other.bin"), "10.0.0.90"),
      saved(1, "case.bin", temp_.file("kept/case.bin"), "10.0.0.9 "),
  }));
  KeyedPipe pipe;
  auto app = session(pipe);
  Files& files = filesOf(*app);
  files.offerResume();
  ASSERT_TRUE(files.hasResumePrompt());
  EXPECT_EQ(files.resumePrompt().size(), 5u) << "only this host's rows, exactly";
  EXPECT_TRUE(logHas(*app, "5 interrupted transfer(s) from a previous session can be resumed"));

  files.resumeFromPrompt();
  EXPECT_FALSE(files.hasResumePrompt());
  EXPECT_TRUE(logHas(*app, "resume skipped lost.bin — local folder is gone"));
  EXPECT_TRUE(logHas(*app, "resume skipped vanished.txt — local source is gone"));
  EXPECT_TRUE(logHas(*app, "resume skipped folder — local source is gone"));
  EXPECT_TRUE(logHas(*app, "resuming 2 interrupted transfer(s)"));
  const auto views = queueOf(*app).views();
  ASSERT_EQ(views.size(), 2u);
  for (const auto& view : views) {
    EXPECT_EQ(view.batchName, "resumed");
    EXPECT_TRUE(view.resumable);
  }
  const auto rows = queueOf(*app).unfinishedRows();
  EXPECT_EQ(rows[0].remoteMtime, 1700000000) << "sent with the request, so the host can tell a stale part";
  EXPECT_TRUE(rows[1].overwrite);

  files.offerResume();  // a later acceptance of the same target
  EXPECT_FALSE(files.hasResumePrompt());
}

TEST_F(ResumeTest, NothingIsOfferedWhileRowsAreUnfinishedAndDiscardForgetsTheHost) {
  ASSERT_TRUE(writePersistedXfers(where(), {saved(1, "down.bin", temp_.file("down.bin")),
                                            saved(1, "other.bin", temp_.file("other.bin"), "elsewhere")}));
  KeyedPipe pipe;
  auto app = session(pipe);
  Files& files = filesOf(*app);
  auto row = queueOf(*app).enqueueDownload("C:\\in", "now.bin", temp_.file("now.bin"), 4, 0, "");
  files.offerResume();
  EXPECT_FALSE(files.hasResumePrompt()) << "rows are unfinished";
  queueOf(*app).cancelXfer(row);
  // Queueing saved this session's rows over the host's; a crash elsewhere leaves them as before.
  saver_.flush();
  ASSERT_TRUE(writePersistedXfers(where(), {saved(1, "down.bin", temp_.file("down.bin")),
                                            saved(1, "other.bin", temp_.file("other.bin"), "elsewhere")}));
  files.offerResume();
  ASSERT_TRUE(files.hasResumePrompt()) << "the next acceptance looks again";

  files.discardResume();
  EXPECT_FALSE(files.hasResumePrompt());
  EXPECT_TRUE(logHas(*app, "discarded the saved interrupted transfers"));
  saver_.flush();
  const auto left = loadAllPersistedXfers(where());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Host, "elsewhere");
}

// A download the program's end cut off (a crash, a kill: no interruption is saved) is asked for
// again with the time the host gave the file when the partial copy was made, as one that lost only
// its link is: the host can tell a stale part from one to continue.
TEST_F(ResumeTest, ADownloadCutByTheProgramsEndAsksAgainWithTheRemoteFilesTime) {
  constexpr int64_t kMtime = 1700000123;
  const std::string content = patterned(300'000);
  std::string leftByTheEnd;  // the transfers file as the program left it
  {
    KeyedPipe pipe;
    HostView host(pipe);
    auto app = session(pipe);
    app->onCtrl(consent("accepted"));
    queueOf(*app).enqueueDownload("C:\\in", "big.bin", temp_.file("big.bin"), 300'000, 0, "");
    const wire::Msg get = host.await("fs-get");
    EXPECT_EQ(get.Mtime, 0) << "no time is known before the host tells it";
    wire::Msg begin{.Kind = "download-begin"};
    begin.ID = get.ID;
    begin.Name = "big.bin";
    begin.Size = 300'000;
    begin.Mtime = kMtime;
    hostFileMsg(pipe, begin);
    hostData(pipe, content.substr(0, 100'000));
    const std::string part = temp_.file(".big.bin.zvnpart");
    ASSERT_TRUE(eventually([&] { return fs::exists(part) && fs::file_size(part) == 100'000; }));
    saver_.flush();
    leftByTheEnd = readFile(storePath_);
    app->disconnect();  // its own save of the interruption is not what a killed program leaves
    saver_.flush();
  }
  const auto rows = decodePersistedXfers(leftByTheEnd);
  ASSERT_EQ(rows.size(), 1u) << leftByTheEnd;
  EXPECT_EQ(rows[0].RemoteMtime, kMtime) << leftByTheEnd;

  // The next run of the program reads that file.
  writeFile("transfers.json", leftByTheEnd);
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  app->onCtrl(consent("accepted"));
  Files& files = filesOf(*app);
  ASSERT_TRUE(eventually([&] { return files.hasResumePrompt(); }));
  files.resumeFromPrompt();
  const wire::Msg get = host.await("fs-get");
  EXPECT_EQ(get.Offset, 100'000);
  EXPECT_EQ(get.Mtime, kMtime);
}

// A viewer that queued an upload and then ended leaves it to the next run of the program on the
// same configuration folder, which offers it and queues it again.
TEST_F(ResumeTest, AnUploadQueuedByOneViewerProcessIsOfferedByTheNext) {
  const std::string source = writeFile("report.txt", "four");
  const std::string config = temp_.file("config");
  fs::create_directories(config);
  auto first = base::Process::spawn({.argv = {ZVN_XFERSAVE_PROGRAM, "upload", "10.0.0.9", "report.txt", source, "C:\\in", "4"},
                                     .extraEnvironment = {"XDG_CONFIG_HOME=" + config}});
  ASSERT_TRUE(first) << first.error().text();
  auto ended = (*first)->wait(std::chrono::seconds(60));
  ASSERT_TRUE(ended) << ended.error().text();
  ASSERT_TRUE(ended->success()) << (*first)->output();
  storePath_ = std::string(base::trimSpace((*first)->output()));
  ASSERT_EQ(storePath_, config + "/" + kXfersFileName);

  KeyedPipe pipe;
  auto app = session(pipe);
  Files& files = filesOf(*app);
  files.offerResume();
  ASSERT_TRUE(files.hasResumePrompt());
  ASSERT_EQ(files.resumePrompt().size(), 1u);
  EXPECT_EQ(files.resumePrompt()[0].LocalPath, source);
  files.resumeFromPrompt();
  const auto views = queueOf(*app).views();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].name, "report.txt");
  EXPECT_EQ(views[0].dir, xferDir::Upload);
  EXPECT_TRUE(views[0].resumable);
}

}  // namespace
}  // namespace viewerapp::testing_support
