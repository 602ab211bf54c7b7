// Moves between the panes against the fake host program on loopback, which keeps a real folder
// (POSIX or Windows style): the refusals that keep the cut, moves both ways (a folder tree, an
// empty folder), a move that stops part way, the safe forms (only a whole-file checksum lets an
// original go; a local folder that changes while it is moved keeps what was not copied), a
// remote original that does not go, and a large move racing verdicts and cancels.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakehost/fake_host.h"
#include "fakehost/file_side.h"
#include "fakehost/host_messages.h"
#include "platform/fake_opener.h"
#include "viewerapp/files/transfer_fixture.h"
#include "wire/message_kinds.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class MoveTest : public TransferTest {
 protected:
  MoveTest() {
    fs::create_directories(hostRoot());
    fs::create_directories(source());
    fs::create_directories(here());
  }
  ~MoveTest() override { endSessions(); }

  std::string hostRoot() const { return temp_.file("host"); }
  std::string source() const { return temp_.file("src"); }
  std::string here() const { return temp_.file("here"); }

  std::unique_ptr<fakehost::FakeHost> startHost(fakehost::PathMode mode = fakehost::PathMode::Posix,
                                                fakehost::FileFaults faults = {},
                                                std::vector<wire::Msg> afterAccept = {}) {
    fakehost::Options options;
    options.files.root = hostRoot();
    options.files.mode = mode;
    options.files.faults = faults;
    options.script.consent.afterAccept = std::move(afterAccept);
    options.logTraffic = false;
    auto host = fakehost::FakeHost::start(std::move(options));
    EXPECT_TRUE(host) << host.error().text();
    return host ? std::move(*host) : nullptr;
  }

  std::shared_ptr<App> connected(fakehost::FakeHost& host, fileTimings timings = {}) {
    AppServices with = services(&scaled_);
    with.scheduler = &scheduler_;
    filesOptions options{.timings = timings};
    options.fsxGate = &gate_;
    options.saver = &saver_;
    options.drive.opener = &opener_;
    with.makeFiles = [options](App& app) { return std::make_unique<Files>(app, options); };
    auto app = makeApp("127.0.0.1", host.port(), std::move(with));
    EXPECT_TRUE(base::go("connect", [app] { app->connect(); }));
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; }));
    return app;
  }

  // Writes a file below `folder`, making its folders.
  static void put(const std::string& folder, const std::string& relative, std::string_view bytes) {
    const fs::path path = fs::path(folder) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static wire::DirEntry file(std::string name) { return {.Name = std::move(name)}; }
  static wire::DirEntry folder(std::string name) { return {.Name = std::move(name), .IsDir = true}; }

  // Cuts `items` in a pane, pastes them into the other pane's folder and confirms.
  static void moveVia(Files& files, bool fromRemote, const std::string& fromDir, std::vector<wire::DirEntry> items,
                      const std::string& destDir) {
    files.setCut(fromRemote, fromDir, items);
    const auto answer = files.movePastePlan(!fromRemote, destDir);
    ASSERT_TRUE(answer.handled);
    ASSERT_TRUE(answer.plan);
    EXPECT_EQ(files.pendingMove(), answer.plan);
    files.confirmMove();
    EXPECT_FALSE(files.pendingMove());
  }

  static std::string remoteNote(App& app) { return app.remotePaneSnapshot().note; }
  static std::string localNote(App& app) { return filesOf(app).view().local.note; }
  static bool noteIs(App& app, bool remote, const std::string& text) {
    return (remote ? remoteNote(app) : localNote(app)) == text;
  }
  static bool noteStarts(App& app, bool remote, const std::string& start) {
    return (remote ? remoteNote(app) : localNote(app)).starts_with(start);
  }
  static std::vector<xferView> rowsOf(App& app) { return queueOf(app).views(); }
  // Every row has ended (whatever the outcome).
  static bool allEnded(App& app) {
    for (const auto& view : rowsOf(app))
      if (!isFinished(view.state)) return false;
    return true;
  }

  base::ScaledClock scaled_{10.0};
  base::Scheduler scheduler_{scaled_};
  xferSaver saver_{{.where = [this] { return xferStoreLocation{temp_.file("transfers.json"), false}; }}};
  platform::FakeOpener opener_;
};

// [SECTION] Refusals

TEST_F(MoveTest, RefusedPastesAndMovesSaySoAndKeepTheCut) {
  auto host = startHost();
  fs::create_directories(hostRoot() + "/dest");
  put(hostRoot(), "dest/report.txt", "there");
  put(source(), "report.txt", "here");
  auto app = connected(*host);
  Files& files = filesOf(*app);
  // The drive list asked for at acceptance clears the pane's note when it is asked and when it
  // comes: the refusals' notes are read after it.
  ASSERT_TRUE(eventually([&] { return host->files()->calls(wire::kind::kFsList) >= 1; }));
  ASSERT_TRUE(eventually([&] { return !app->remotePaneSnapshot().pending; }));
  files.setCut(false, source(), {file("report.txt")});

  // Pasted in its own pane, or into the drive list: refused, nothing waits for a confirmation.
  EXPECT_EQ(files.movePastePlan(false, here()).plan, std::nullopt);
  EXPECT_EQ(localNote(*app), "Move works between the two panes — the cut files are already on this side.");
  EXPECT_FALSE(files.movePastePlan(true, "").plan);
  EXPECT_EQ(remoteNote(*app), "Open a folder first — This PC lists the drives.");
  EXPECT_FALSE(files.pendingMove());

  // Cancelled at the confirmation: the cut stays.
  ASSERT_TRUE(files.movePastePlan(true, "/dest").plan);
  files.cancelMove();
  EXPECT_FALSE(files.pendingMove());
  EXPECT_EQ(files.cutNamesFor(false, source()), std::set<std::string>{"report.txt"});
  EXPECT_FALSE(files.cutNamesFor(false, here())) << "another folder of that pane shows no cut";

  // The destination cannot be read, or holds the name: refused before anything is sent.
  files.startMove(true, "/missing");
  EXPECT_EQ(remoteNote(*app), "Could not check the destination — nothing was moved. Try again.");
  ASSERT_TRUE(files.cut()) << "the cut is put back";
  files.startMove(true, "/dest");
  EXPECT_EQ(remoteNote(*app), "report.txt already exists at the destination — move cancelled, nothing was sent or deleted.");
  EXPECT_TRUE(files.cut());

  // From the host into a local folder holding the name.
  put(hostRoot(), "r.log", "remote");
  put(here(), "r.log", "local");
  files.setCut(true, "/", {file("r.log")});
  files.startMove(false, here());
  EXPECT_EQ(localNote(*app), "r.log already exists here — move cancelled, nothing was sent or deleted.");
  EXPECT_TRUE(files.cut());

  // A copy (Command+C) forgets the cut; a paste is then a plain copy.
  files.clearCut();
  EXPECT_FALSE(files.movePastePlan(true, "/dest").handled);

  EXPECT_TRUE(rowsOf(*app).empty());
  EXPECT_EQ(readFile(source() + "/report.txt"), "here");
  EXPECT_EQ(readFile(hostRoot() + "/r.log"), "remote");
}

TEST_F(MoveTest, WithoutTheRightToDeleteNothingIsMovedFromTheHost) {
  fakehost::Role role;
  role.caps = {"screen", "input", "files"};
  auto host = startHost(fakehost::PathMode::Posix, {}, {fakehost::roleMsg(role)});
  put(hostRoot(), "r.log", "remote");
  auto app = connected(*host);
  ASSERT_TRUE(eventually([&] { return app->snapshot().hostNoDelete; }));
  Files& files = filesOf(*app);
  files.setCut(true, "/", {file("r.log")});
  files.startMove(false, here());
  EXPECT_EQ(remoteNote(*app),
            "This session was not given permission to delete on that machine, so the originals could not be removed "
            "— nothing was moved. Copy them instead, or ask for delete access and cut again.");
  EXPECT_TRUE(files.cut());
  EXPECT_TRUE(rowsOf(*app).empty());
}

TEST_F(MoveTest, NamesClashWithoutCaseOnlyOnAWindowsHost) {
  for (const auto mode : {fakehost::PathMode::Windows, fakehost::PathMode::Posix}) {
    const bool windows = mode == fakehost::PathMode::Windows;
    SCOPED_TRACE(windows ? "windows" : "posix");
    const std::string there = windows ? hostRoot() + "/C" : hostRoot();
    put(there, "report.txt", "old");
    put(source(), "Report.TXT", "new");
    auto host = startHost(mode);
    auto app = connected(*host);
    Files& files = filesOf(*app);
    files.setCut(false, source(), {file("Report.TXT")});
    files.startMove(true, windows ? "C:\\" : "/");
    if (windows) {
      EXPECT_EQ(remoteNote(*app),
                "Report.TXT already exists at the destination — move cancelled, nothing was sent or deleted.");
      EXPECT_TRUE(rowsOf(*app).empty());
      EXPECT_TRUE(fs::exists(source() + "/Report.TXT"));
    } else {
      ASSERT_TRUE(eventually([&] { return noteIs(*app, true, "Moved 1 item(s)."); }, 60s)) << remoteNote(*app);
      EXPECT_EQ(readFile(there + "/Report.TXT"), "new");
      EXPECT_EQ(readFile(there + "/report.txt"), "old");
      EXPECT_FALSE(fs::exists(source() + "/Report.TXT"));
    }
    app->disconnect();
    fs::remove_all(there);
  }
}

// [SECTION] Moves that finish

TEST_F(MoveTest, LocalItemsMoveToTheHostAndGoOnceTheirCopiesVerified) {
  auto host = startHost();
  fs::create_directories(hostRoot() + "/dest");
  put(source(), "a.txt", "alpha");
  put(source(), "tree/x.txt", patterned(300'000));
  put(source(), "tree/sub/y.txt", "why");
  fs::create_directories(source() + "/tree/empty");
  put(source(), "stays.txt", "not cut");
  auto app = connected(*host);
  Files& files = filesOf(*app);

  moveVia(files, false, source(), {file("a.txt"), folder("tree")}, "/dest");
  ASSERT_TRUE(eventually([&] { return noteIs(*app, true, "Moved 2 item(s)."); }, 60s)) << remoteNote(*app);
  EXPECT_EQ(readFile(hostRoot() + "/dest/a.txt"), "alpha");
  EXPECT_EQ(readFile(hostRoot() + "/dest/tree/x.txt"), patterned(300'000));
  EXPECT_EQ(readFile(hostRoot() + "/dest/tree/sub/y.txt"), "why");
  EXPECT_TRUE(fs::is_directory(hostRoot() + "/dest/tree/empty"));
  EXPECT_FALSE(fs::exists(source() + "/a.txt"));
  EXPECT_FALSE(fs::exists(source() + "/tree"));
  EXPECT_EQ(readFile(source() + "/stays.txt"), "not cut");
  EXPECT_FALSE(files.cut()) << "a move takes the cut";
  EXPECT_TRUE(files.movesView().empty()) << "a finished move is forgotten";
  for (const auto& row : rowsOf(*app)) {
    EXPECT_EQ(row.batchName, "Move · 2 items");
    EXPECT_TRUE(row.verified);
  }
  EXPECT_TRUE(logHas(*app, "moved a.txt (original deleted after verification)"));
  EXPECT_TRUE(logHas(*app, "moved tree (original deleted after verification)"));
}

TEST_F(MoveTest, AnEmptyFolderMovesAtOnce) {
  auto host = startHost();
  fs::create_directories(source() + "/nothing");
  auto app = connected(*host);
  Files& files = filesOf(*app);
  files.setCut(false, source(), {folder("nothing")});
  files.startMove(true, "/");  // returns once the move is queued
  EXPECT_EQ(remoteNote(*app), "Moved 1 item(s).");
  EXPECT_TRUE(fs::is_directory(hostRoot() + "/nothing"));
  EXPECT_FALSE(fs::exists(source() + "/nothing"));
  EXPECT_TRUE(rowsOf(*app).empty());
}

TEST_F(MoveTest, HostItemsMoveHereAndARemoteOriginalThatStaysIsReportedAsCopied) {
  auto host = startHost();
  put(hostRoot(), "docs/a.txt", patterned(200'000));
  put(hostRoot(), "docs/sub/b.txt", "bee");
  put(hostRoot(), "x.txt", "locked");
  auto app = connected(*host);
  Files& files = filesOf(*app);

  moveVia(files, true, "/", {folder("docs")}, here());
  ASSERT_TRUE(eventually([&] { return noteIs(*app, false, "Moved 1 item(s)."); }, 60s)) << localNote(*app);
  EXPECT_EQ(readFile(here() + "/docs/a.txt"), patterned(200'000));
  EXPECT_EQ(readFile(here() + "/docs/sub/b.txt"), "bee");
  EXPECT_FALSE(fs::exists(hostRoot() + "/docs"));
  EXPECT_EQ(rowsOf(*app).front().batchName, "Move · docs");

  // A host that takes the delete and keeps the file: looked for six times (15.75 s), then
  // reported as a copy.
  fakehost::FileFaults keep;
  keep.keepDeleted = true;
  host->files()->setFaults(keep);
  moveVia(files, true, "/", {file("x.txt")}, here());
  ASSERT_TRUE(eventually([&] { return noteStarts(*app, false, "Copied x.txt"); }, 60s)) << localNote(*app);
  EXPECT_EQ(localNote(*app), moveKeptNote("x.txt", "the delete was asked for and the original is still there"));
  EXPECT_TRUE(eventually([&] {
    return logHas(*app, "move: x.txt was copied, not moved — the original is still on the remote machine (the "
                        "delete was asked for and the original is still there)");
  }));
  EXPECT_EQ(readFile(here() + "/x.txt"), "locked");
  EXPECT_EQ(readFile(hostRoot() + "/x.txt"), "locked");
}

// [SECTION] Moves that stop

TEST_F(MoveTest, AFailingItemStopsTheMoveWhatMovedStaysMovedTheRestStaysPut) {
  // The host refuses any upload once 1000 bytes of it have come: the small first item goes
  // through, the large second is refused.
  fakehost::FileFaults faults;
  faults.upload.refuseReason = "no-files";
  faults.upload.refuseAfterBytes = 1000;
  auto host = startHost(fakehost::PathMode::Posix, faults);
  put(source(), "a.txt", "small");
  put(source(), "b.bin", patterned(8'000'000));  // still being sent when refused
  for (int i = 0; i < 4; ++i) put(source(), "c/" + std::to_string(i) + ".txt", "tiny");
  auto app = connected(*host);
  Files& files = filesOf(*app);

  moveVia(files, false, source(), {file("a.txt"), file("b.bin"), folder("c")}, "/");
  ASSERT_TRUE(eventually([&] { return noteStarts(*app, true, "Move stopped at "); }, 60s)) << remoteNote(*app);
  EXPECT_TRUE(noteStarts(*app, true, "Move stopped at b.bin (")) << remoteNote(*app);
  ASSERT_TRUE(eventually([&] { return allEnded(*app); }, 60s));
  EXPECT_FALSE(fs::exists(source() + "/a.txt")) << "the first item verified before the second failed";
  EXPECT_EQ(readFile(hostRoot() + "/a.txt"), "small");
  EXPECT_EQ(readFile(source() + "/b.bin"), patterned(8'000'000));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(source() + "/c/" + std::to_string(i) + ".txt"));
  // Rows of the third item still queued at the stop were canceled; one already sent may finish,
  // but its original stays all the same.
  for (const auto& row : rowsOf(*app)) {
    if (row.name.ends_with(".txt") && row.name != "a.txt") {
      EXPECT_TRUE(row.state == xferState::Canceled || row.state == xferState::Done) << row.name;
    }
  }
  const auto moves = files.movesView();
  ASSERT_EQ(moves.size(), 1u) << "a stopped move stays registered, inert";
  EXPECT_TRUE(moves.begin()->second.stopped);
  EXPECT_TRUE(moves.begin()->second.items[0].deleted);
  EXPECT_FALSE(moves.begin()->second.items[1].deleted);
}

TEST_F(MoveTest, AnUploadConfirmedOnlyByItsSizeKeepsItsOriginal) {
  fakehost::FileFaults faults;
  faults.upload.verdict = fakehost::VerdictFault::Missing;  // stored, never confirmed by a sum
  auto host = startHost(fakehost::PathMode::Posix, faults);
  put(source(), "a.txt", "alpha");
  auto app = connected(*host);
  Files& files = filesOf(*app);

  moveVia(files, false, source(), {file("a.txt")}, "/");
  ASSERT_TRUE(eventually(
      [&] { return noteIs(*app, true, "Moving 1 item(s) — each original is deleted after its copy verifies."); }))
      << remoteNote(*app);
  ASSERT_TRUE(eventually([&] { return noteStarts(*app, true, "Move stopped at "); }, 60s)) << remoteNote(*app);
  EXPECT_EQ(remoteNote(*app), moveStoppedNote("a.txt", "the far side could not verify the copy"));
  // The session log's line follows the note.
  EXPECT_TRUE(eventually([&] { return logHas(*app, "move stopped at a.txt: the far side could not verify the copy"); }));
  EXPECT_EQ(readFile(source() + "/a.txt"), "alpha");
  EXPECT_EQ(readFile(hostRoot() + "/a.txt"), "alpha");
}

TEST_F(MoveTest, ALocalFolderThatChangesWhileItMovesKeepsWhatWasNotCopied) {
  // Verdicts come late, so the folder can change between the queueing and the deletion.
  fakehost::FileFaults faults;
  faults.upload.verdict = fakehost::VerdictFault::Late;
  faults.upload.verdictDelay = 1500ms;
  auto host = startHost(fakehost::PathMode::Posix, faults);
  put(source(), "tree/one.txt", "1");
  put(source(), "tree/deep/two.txt", "2");
  auto app = connected(*host);
  Files& files = filesOf(*app);

  moveVia(files, false, source(), {folder("tree")}, "/");
  ASSERT_TRUE(eventually(
      [&] { return noteIs(*app, true, "Moving 1 item(s) — each original is deleted after its copy verifies."); }))
      << remoteNote(*app);
  put(source(), "tree/deep/new.txt", "arrived meanwhile");
  ASSERT_TRUE(eventually([&] { return noteStarts(*app, true, "Move stopped at "); }, 60s)) << remoteNote(*app);
  EXPECT_EQ(remoteNote(*app), moveStoppedNote("tree", "the folder changed while it was being moved — what was not "
                                                       "copied is still there"));
  EXPECT_EQ(readFile(source() + "/tree/deep/new.txt"), "arrived meanwhile");
  EXPECT_FALSE(fs::exists(source() + "/tree/one.txt")) << "what was copied and verified went";
  EXPECT_FALSE(fs::exists(source() + "/tree/deep/two.txt"));
  EXPECT_EQ(readFile(hostRoot() + "/tree/one.txt"), "1");
  EXPECT_EQ(readFile(hostRoot() + "/tree/deep/two.txt"), "2");
}

TEST_F(MoveTest, AMovedDownloadStartsFromTheFirstByteEvenWithAPartToResume) {
  // The test plays the host over an in-memory link, on the manual clock.
  KeyedPipe pipe;
  HostView host(pipe);
  auto app = session(pipe);
  Files& files = filesOf(*app);
  const std::string destination = temp_.file("r.txt");
  const std::string destDir = fs::path(destination).parent_path().string();

  // A plain download of the file that stopped after three bytes, resumably: its part stays.
  const xferRow first = queueOf(*app).enqueueDownload("/srv", "r.txt", destination, 0, 0, "");
  const wire::Msg asked = host.await("fs-get");
  wire::Msg begin{.Kind = "download-begin"};
  begin.ID = asked.ID;
  begin.Name = "r.txt";
  begin.Size = 6;
  hostFileMsg(pipe, begin);
  hostData(pipe, "abc");
  ASSERT_TRUE(eventually([&] { return viewOf(*app, first).done == 3; }));
  advance(kDownloadIdleLimit + 1s, 500ms);
  ASSERT_TRUE(eventually([&] { return rowIs(*app, first, xferState::Error); }));
  ASSERT_TRUE(fs::exists(temp_.file(".r.txt.zvnpart")));

  // Moved here now: the copy asks for the whole file, and the original is deleted once it verified.
  files.setCut(true, "/srv", {{.Name = "r.txt", .Size = 6}});
  files.startMove(false, destDir);
  const wire::Msg again = host.await("fs-get", 1);
  EXPECT_EQ(again.Offset, 0) << "a move's copy never resumes";
  EXPECT_TRUE(host.kind("fs-delete").empty());
  begin.ID = again.ID;
  hostFileMsg(pipe, begin);
  hostData(pipe, "abcdef");
  wire::Msg end{.Kind = "download-end"};
  end.ID = again.ID;
  end.Size = 6;
  end.Sum = sha256Hex("abcdef");
  hostFileMsg(pipe, end);
  const wire::Msg deleted = host.await("fs-delete");
  EXPECT_EQ(deleted.Path, "/srv");
  EXPECT_EQ(deleted.Name, "r.txt");
  EXPECT_EQ(readFile(destination), "abcdef");
  app->disconnect();
}

// [SECTION] Many rows at once

TEST_F(MoveTest, AMoveOfFiveHundredFilesRacesVerdictsAndCancels) {
  constexpr int kFiles = 500;
  auto host = startHost();
  for (int i = 0; i < kFiles; ++i) put(source(), "many/" + std::to_string(i) + ".txt", std::to_string(i));
  auto app = connected(*host);
  Files& files = filesOf(*app);

  // A person cancelling rows of the move while verdicts arrive and rows are still being queued.
  std::atomic<bool> stop{false};
  std::atomic<bool> canceled{false};
  std::thread canceller([&] {
    for (int round = 0; round < 20'000 && !stop; ++round) {
      int done = 0;
      const auto rows = queueOf(*app).views();
      for (const auto& row : rows) done += row.state == xferState::Done;
      if (done >= 100) {
        for (const auto& row : rows) {
          if (!isFinished(row.state) && (row.name.size() % 3) == 0) {
            queueOf(*app).cancelXfer(row.ptr);
            canceled = true;
          }
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  moveVia(files, false, source(), {folder("many")}, "/");
  const bool ended = eventually(
      [&] {
        const auto moves = files.movesView();
        return (moves.empty() || moves.begin()->second.stopped) && allEnded(*app) && !rowsOf(*app).empty();
      },
      120s);
  stop = true;
  canceller.join();
  ASSERT_TRUE(ended);

  const auto moves = files.movesView();
  if (moves.empty()) {
    // Every copy verified before a cancel could land: the whole folder moved.
    EXPECT_EQ(remoteNote(*app), "Moved 1 item(s).");
    EXPECT_FALSE(fs::exists(source() + "/many"));
  } else {
    EXPECT_TRUE(canceled);
    EXPECT_TRUE(noteStarts(*app, true, "Move stopped at many (")) << remoteNote(*app);
    int left = 0;
    for (const auto& entry : fs::directory_iterator(source() + "/many")) left += entry.is_regular_file();
    EXPECT_EQ(left, kFiles) << "nothing of a stopped folder is deleted";
  }
}

}  // namespace
}  // namespace viewerapp::testing_support
