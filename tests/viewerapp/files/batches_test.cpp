// Batches against the fake host program on loopback, which keeps a real folder (POSIX or
// Windows style): refusals, clashes and the overwrite prompt's choices, folder trees up (with
// links and an unreadable folder) and down (deeper than allowed, hostile names), and the copy
// opened once it is done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fakehost/fake_host.h"
#include "fakehost/file_side.h"
#include "platform/fake_opener.h"
#include "viewerapp/files/opened_copies.h"
#include "viewerapp/files/transfer_fixture.h"
#include "wire/message_kinds.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class BatchTest : public TransferTest {
 protected:
  BatchTest() { fs::create_directories(hostRoot()); }
  ~BatchTest() override {
    endSessions();
  }

  std::string hostRoot() const { return temp_.file("host"); }
  // Where a Windows host keeps C:\.
  std::string driveC() const { return hostRoot() + "/C"; }

  std::unique_ptr<fakehost::FakeHost> startHost(fakehost::PathMode mode = fakehost::PathMode::Posix,
                                                fakehost::FileFaults faults = {}) {
    fakehost::Options options;
    options.files.root = hostRoot();
    options.files.mode = mode;
    options.files.faults = faults;
    options.logTraffic = false;
    auto host = fakehost::FakeHost::start(std::move(options));
    EXPECT_TRUE(host) << host.error().text();
    return host ? std::move(*host) : nullptr;
  }

  std::shared_ptr<App> connected(fakehost::FakeHost& host, filesOptions options = {}) {
    AppServices with = services(&scaled_);
    with.scheduler = &scheduler_;
    options.fsxGate = &gate_;
    options.saver = &saver_;
    options.drive.opener = &opener_;
    with.makeFiles = [options](App& app) { return std::make_unique<Files>(app, options); };
    auto app = makeApp("127.0.0.1", host.port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    return app;
  }

  // Download batches take their items from the folder the remote pane shows.
  static void showRemote(App& app, const std::string& folder) {
    // The listing asked for at acceptance may answer after ours: ask until the pane shows it.
    EXPECT_TRUE(eventually([&] {
      const remotePane pane = app.remotePaneSnapshot();
      if (pane.path == folder && !pane.pending) return true;
      if (!pane.pending) app.files().remoteBrowse(folder, "");
      return false;
    }));
  }

  static std::vector<std::string> rowNames(App& app) {
    std::vector<std::string> out;
    for (const auto& view : queueOf(app).views()) out.push_back(view.name);
    return out;
  }
  static bool allDone(App& app) {
    for (const auto& view : queueOf(app).views())
      if (view.state != xferState::Done) return false;
    return true;
  }
  bool settle(App& app) { return eventually([&] { return allDone(app); }, 60s); }

  base::ScaledClock scaled_{10.0};
  base::Scheduler scheduler_{scaled_};
  xferSaver saver_{{.where = [this] { return xferStoreLocation{temp_.file("transfers.json"), false}; }}};
  platform::FakeOpener opener_;
};

TEST_F(BatchTest, UploadsAreRefusedAsAWholeOrLeftOutAsTheyShouldBe) {
  fakehost::FileFaults faults;
  faults.upload.verdict = fakehost::VerdictFault::Missing;  // the row waits in "verifying"
  auto host = startHost(fakehost::PathMode::Posix, faults);
  // The row must still be verifying when the second batch asks, however slow the machine: the
  // wait for a verdict outlasts the test, which never needs it to end.
  filesOptions options;
  options.timings.verdictWait = std::chrono::hours(24);
  auto app = connected(*host, options);
  Files& files = filesOf(*app);
  const std::string report = writeFile("report.txt", "r");
  // The drive list asked for at acceptance clears the pane's note when it is asked and when it
  // comes: the note checked below must come after it. Connecting already advanced the pane's
  // numbers (a fresh pane for the target), so the wait is on the request itself: once the host
  // has it, the pane was marked pending before it was sent, and stops pending when it is answered.
  ASSERT_TRUE(eventually([&] { return host->files()->calls(wire::kind::kFsList) >= 1; }));
  ASSERT_TRUE(eventually([&] { return !app->remotePaneSnapshot().pending; }));

  files.armUploadBatchInto("", {report});  // the remote pane shows the drive list
  EXPECT_EQ(app->remotePaneSnapshot().note, "Open a remote folder first — This PC lists the drives.");
  EXPECT_TRUE(logHas(*app, "open a remote folder first (can't upload into This PC)"));

  files.armUploadBatchInto("/missing", {report});
  EXPECT_EQ(app->remotePaneSnapshot().note, "Could not check the destination — nothing was sent. Try again.");
  EXPECT_TRUE(logHasPart(*app, "upload readdir failed, batch refused: "));

  files.armUploadBatchInto("/", {"/", report, temp_.file("gone.txt")});
  EXPECT_EQ(files.view().local.note, "Refusing to upload a whole drive — open it and pick what to send.");
  EXPECT_EQ(rowNames(*app), std::vector<std::string>{"report.txt"}) << "the drive and the missing file left out";

  ASSERT_TRUE(eventually([&] { return queueOf(*app).views().front().state == xferState::Verifying; }, 60s));
  files.armUploadBatchInto("/", {report});  // on its way there already: left out silently
  EXPECT_EQ(rowNames(*app).size(), 1u);
  EXPECT_FALSE(files.takeOverPrompt()) << "nothing to decide";
  EXPECT_EQ(queueOf(*app).views().front().state, xferState::Verifying);
}

TEST_F(BatchTest, NamesClashWithoutCaseOnlyOnAWindowsHost) {
  for (const auto mode : {fakehost::PathMode::Windows, fakehost::PathMode::Posix}) {
    const bool windows = mode == fakehost::PathMode::Windows;
    SCOPED_TRACE(windows ? "windows" : "posix");
    auto host = startHost(mode);
    const std::string there = windows ? driveC() : hostRoot();
    fs::create_directories(there);
    std::ofstream(there + "/report.txt") << "old";
    auto app = connected(*host);
    Files& files = filesOf(*app);
    files.armUploadBatchInto(windows ? "C:\\" : "/", {writeFile("Report.TXT", "new")});
    auto prompt = files.takeOverPrompt();
    EXPECT_EQ(prompt.has_value(), windows);
    if (prompt) {
      ASSERT_EQ(prompt->conflicts.size(), 1u);
      EXPECT_EQ(prompt->conflicts[0].Name, "Report.TXT");
      EXPECT_EQ(prompt->conflicts[0].OldSize, 3);
      EXPECT_EQ(prompt->conflicts[0].NewSize, 3);
      EXPECT_EQ(prompt->bt.name, "Report.TXT");
      // Skip existing compares as the host does: nothing is sent.
      files.resolveOverwrite(*prompt, overwriteChoice::SkipExisting);
      EXPECT_TRUE(rowNames(*app).empty());
    } else {
      EXPECT_EQ(rowNames(*app), std::vector<std::string>{"Report.TXT"});
      ASSERT_TRUE(settle(*app));
    }
    app->disconnect();
  }
}

TEST_F(BatchTest, KeepBothUploadsUnderTheNextFreeNames) {
  auto host = startHost();
  std::ofstream(hostRoot() + "/a.txt") << "1";
  std::ofstream(hostRoot() + "/a (1).txt") << "2";
  auto app = connected(*host);
  Files& files = filesOf(*app);
  files.armUploadBatchInto("/", {writeFile("one/a.txt", "one"), writeFile("two/a.txt", "two")});
  auto prompt = files.takeOverPrompt();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->conflicts.size(), 2u);
  EXPECT_EQ(prompt->bt.name, "") << "a batch of two is counted, not named";
  files.resolveOverwrite(*prompt, overwriteChoice::KeepBoth);
  EXPECT_EQ(rowNames(*app), (std::vector<std::string>{"a (2).txt", "a (3).txt"}));
  ASSERT_TRUE(settle(*app));
  EXPECT_EQ(readFile(hostRoot() + "/a.txt"), "1");
  EXPECT_EQ(readFile(hostRoot() + "/a (3).txt"), "two");
}

TEST_F(BatchTest, DownloadChoicesNumberKeepBothAndSkipExactNames) {
  auto host = startHost();
  std::ofstream(hostRoot() + "/x.log") << "remote x";
  std::ofstream(hostRoot() + "/y.log") << "remote y";
  std::ofstream(hostRoot() + "/Y.LOG") << "remote Y";
  auto app = connected(*host);
  Files& files = filesOf(*app);
  showRemote(*app, "/");
  const std::string here = temp_.file("here");
  writeFile("here/x.log", "local x");
  writeFile("here/y.log", "local y");
  const std::vector<wire::DirEntry> entries = {{.Name = "x.log", .Size = 8}, {.Name = "Y.LOG", .Size = 8}};

  files.armDownloadBatchInto(here, entries);
  auto prompt = files.takeOverPrompt();
  ASSERT_TRUE(prompt);
  ASSERT_EQ(prompt->conflicts.size(), 1u) << "Y.LOG is not y.log here";
  files.resolveOverwrite(*prompt, overwriteChoice::SkipExisting);
  EXPECT_EQ(rowNames(*app), std::vector<std::string>{"Y.LOG"});
  ASSERT_TRUE(settle(*app));

  files.armDownloadBatchInto(here, {{.Name = "x.log", .Size = 8}, {.Name = "y.log", .Size = 8}});
  prompt = files.takeOverPrompt();
  ASSERT_TRUE(prompt);
  files.resolveOverwrite(*prompt, overwriteChoice::KeepBoth);
  ASSERT_TRUE(settle(*app));
  EXPECT_EQ(readFile(here + "/x (1).log"), "remote x");
  EXPECT_EQ(readFile(here + "/y (1).log"), "remote y") << "every file at the top is numbered";
  EXPECT_EQ(readFile(here + "/x.log"), "local x");
}

TEST_F(BatchTest, AFolderUploadSkipsLinksAndWhatCannotBeRead) {
  auto host = startHost();
  const std::string tree = temp_.file("tree");
  writeFile("tree/a.txt", "a");
  writeFile("tree/sub/b.txt", "b");
  writeFile("tree/locked/hidden.txt", "h");
  fs::create_symlink(temp_.file("tree/a.txt"), tree + "/link-to-file");
  fs::create_symlink(tree + "/sub", tree + "/link-to-folder");
  ::chmod((tree + "/locked").c_str(), 0);
  filesOptions options;
  // Root reads any folder: the refusal the person meets is made here too.
  options.readFolder = [locked = tree + "/locked"](const std::string& folder) -> std::optional<std::vector<std::string>> {
    if (folder == locked) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  };
  auto app = connected(*host, options);
  Files& files = filesOf(*app);
  files.armUploadBatchInto("/", {tree});
  EXPECT_EQ(files.view().local.note, "tree: 3 item(s) skipped (unreadable or a symlink).");
  EXPECT_TRUE(logHas(*app, "uploading folder tree (2 file(s))…"));
  ASSERT_TRUE(settle(*app));
  ::chmod((tree + "/locked").c_str(), 0755);
  EXPECT_EQ(readFile(hostRoot() + "/tree/sub/b.txt"), "b");
  EXPECT_TRUE(fs::is_directory(hostRoot() + "/tree/locked"));
  EXPECT_TRUE(fs::is_empty(hostRoot() + "/tree/locked")) << "made, empty";
  EXPECT_FALSE(fs::exists(hostRoot() + "/tree/link-to-file"));
  EXPECT_FALSE(fs::exists(hostRoot() + "/tree/link-to-folder"));
}

TEST_F(BatchTest, ADownloadTreeStopsBelowItsDepthLimit) {
  auto host = startHost();
  std::string folder = hostRoot();
  for (int depth = 0; depth < 70; ++depth) {
    folder += "/d" + std::to_string(depth);
    fs::create_directories(folder);
  }
  std::ofstream(folder + "/deepest.txt") << "70 levels down";
  auto app = connected(*host);
  Files& files = filesOf(*app);
  showRemote(*app, "/");
  const std::string here = temp_.file("deep");
  fs::create_directories(here);
  files.localBrowse(here, "");
  ASSERT_TRUE(files.view().local.entries.empty());
  files.armDownloadBatchInto(here, {{.Name = "d0", .IsDir = true}});
  EXPECT_TRUE(logHas(*app, "download: folder nesting too deep at d65 — stopping"));
  // No file of the batch ever ends, which is what lists a pane again: the batch's end does.
  const localPane shown = files.view().local;
  EXPECT_EQ(shown.path, here);
  ASSERT_EQ(shown.entries.size(), 1u) << "the local pane still shows the folder as it was before the batch";
  EXPECT_EQ(shown.entries.all().front().Name, "d0");
  // The batch's one row says where and why it stopped.
  const std::vector<xferView> rows = queueOf(*app).views();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "d65");
  EXPECT_EQ(rows[0].state, xferState::Error);
  EXPECT_EQ(rows[0].errMsg,
            "not downloaded: the remote folders go deeper than 64 levels here, so the download of this folder tree "
            "stopped");
  std::string local = here;
  for (int depth = 0; depth <= 64; ++depth) local += "/d" + std::to_string(depth);
  EXPECT_TRUE(fs::is_directory(local)) << "depths 0 to 64 are made";
  EXPECT_FALSE(fs::exists(local + "/d65"));
}

TEST_F(BatchTest, RemoteNamesArriveAsTheirLastElement) {
  auto host = startHost();
  std::ofstream(hostRoot() + "/x") << "x";
  std::ofstream(hostRoot() + "/download.bin") << "d";
  auto app = connected(*host);
  Files& files = filesOf(*app);
  showRemote(*app, "/");
  const std::string here = temp_.file("in/here");
  fs::create_directories(here);
  files.armDownloadBatchInto(here, {{.Name = "..\\x"}, {.Name = ""}, {.Name = "../x"}});
  ASSERT_TRUE(settle(*app));
  EXPECT_EQ(readFile(here + "/x"), "x");
  EXPECT_EQ(readFile(here + "/download.bin"), "d");
  EXPECT_FALSE(fs::exists(temp_.file("in/x")));

  // A link where a folder would be made: that item stops, nothing lands beyond it.
  fs::create_directories(hostRoot() + "/docs");
  std::ofstream(hostRoot() + "/docs/secret") << "s";
  fs::create_directories(temp_.file("elsewhere"));
  fs::create_directory_symlink(temp_.file("elsewhere"), here + "/docs");
  files.resolveOverwrite({.downloads = {{.Name = "docs", .IsDir = true}}, .localDir = here, .remoteDir = "/"},
                         overwriteChoice::Overwrite);
  EXPECT_TRUE(fs::is_empty(temp_.file("elsewhere")));
  EXPECT_TRUE(logHasPart(*app, "not a folder here (a link or a file)"));
}

TEST_F(BatchTest, AnOpenedCopyOpensOnceItIsDone) {
  auto host = startHost();
  std::ofstream(hostRoot() + "/notes.txt") << "notes";
  filesOptions options;
  const std::string cache = temp_.file("cache");
  options.openedCopyPath = [cache](std::string_view name) { return openedCopyPathIn(cache, name); };
  auto app = connected(*host, options);
  filesOf(*app).openRemoteCopy("/", "notes.txt");
  EXPECT_TRUE(logHas(*app, "opening a copy of notes.txt — changes do not travel back to the host"));
  const std::string copy = cache + "/ZVN/opened/notes.txt";
  ASSERT_TRUE(eventually([&] { return !opener_.opened().empty(); }, 60s));
  EXPECT_EQ(opener_.opened(), std::vector<std::string>{copy});
  EXPECT_EQ(readFile(copy), "notes");
  EXPECT_EQ(fs::status(cache + "/ZVN/opened").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace viewerapp::testing_support
