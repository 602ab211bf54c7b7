// New folder, rename, delete and going up in the remote pane: the requests the host receives,
// what follows its answers (the pane listed again, or a note), and what is refused unsent.
#include <gtest/gtest.h>

#include <future>

#include "viewerapp/files/pane_fixture.h"
#include "viewerapp/files/pane_names.h"

namespace viewerapp::testing_support {
namespace {

// Drives the remote pane's operations against a scripted host: a test calls Files, picks the
// resulting request out of the inbox by type and position, replies through the pipe, then checks
// the pane's note, the log and any further request. Operations that wait for a reply run on a
// second task, because the test's own thread has to supply that reply. Refused calls, deletes and
// navigation run directly on the test's thread. Positions count from 0, and a freshly accepted
// session has already sent one "fs-list", so the first listing a test causes is number 1.
class PaneOpsRemoteTest : public PaneTest {
 protected:
  static wire::DirEntry entry(std::string name) { return wire::DirEntry{.Name = std::move(name)}; }
  // Runs an operation on a task of its own, as the window does; it waits for the host.
  static std::future<void> start(std::function<void()> op) { return std::async(std::launch::async, std::move(op)); }
  // ASSERT_EQ needs a void function and returns from this helper alone, so after a timeout the
  // calling test still runs its next lines.
  static void finished(std::future<void>& op) { ASSERT_EQ(op.wait_for(std::chrono::seconds(10)), std::future_status::ready); }
};

TEST_F(PaneOpsRemoteTest, NewFolderAndRenameAreRemoteCallsThenAListing) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, inbox);
  Files& files = filesOf(*app);

  auto made = start([&] { files.newRemoteFolder("C:\\Users", " Docs "); });
  const wire::Msg mkdir = awaitSent(inbox, "fsx-mkdir");
  EXPECT_EQ(mkdir.Path, "C:\\Users\\Docs") << "joined in the host's style, the name trimmed";
  // The reply has to come before finished(): the task is blocked on it, and waiting first would
  // run into the ten second limit.
  answer(pipe, mkdir);
  finished(made);
  EXPECT_TRUE(logHas(*app, "created remote folder Docs"));
  const wire::Msg listed = awaitSent(inbox, "fs-list", 1);
  EXPECT_EQ(listed.Path, "C:\\Users");
  // Path alone names the folder to list; Name stays empty.
  EXPECT_EQ(listed.Name, "");

  auto renamed = start([&] { files.renameRemote("/home/ana", "old.txt", "new.txt"); });
  const wire::Msg rename = awaitSent(inbox, "fsx-rename");
  EXPECT_EQ(rename.Path, "/home/ana/old.txt");
  // Both ends of a rename travel as full paths, the old one in Path and the new one in To, joined
  // here with "/" because the folder is written that way.
  EXPECT_EQ(rename.To, "/home/ana/new.txt");
  answer(pipe, rename);
  finished(renamed);
  EXPECT_TRUE(logHas(*app, "renamed old.txt → new.txt (remote)"));
  EXPECT_EQ(awaitSent(inbox, "fs-list", 2).Path, "/home/ana");
}

TEST_F(PaneOpsRemoteTest, TheHostsRefusalIsTheNote) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, inbox);
  Files& files = filesOf(*app);

  auto made = start([&] { files.newRemoteFolder("C:\\", "Windows"); });
  answer(pipe, awaitSent(inbox, "fsx-mkdir"), wire::Msg{.Error = "Access is denied."});
  finished(made);
  EXPECT_EQ(files.view().remote.note, "Windows: could not create the folder — Access is denied.");
  EXPECT_TRUE(logHas(*app, "new remote folder: Access is denied."));

  auto renamed = start([&] { files.renameRemote("C:\\", "pagefile.sys", "x"); });
  answer(pipe, awaitSent(inbox, "fsx-rename"), wire::Msg{.Error = "in use"});
  finished(renamed);
  EXPECT_EQ(files.view().remote.note, "pagefile.sys: rename failed — in use");
  EXPECT_TRUE(logHas(*app, "rename remote: in use"));
  // The one listing counted is the one from acceptance; both operations have returned by now, so a
  // relisting by either would make it 2.
  EXPECT_EQ(countSent(inbox, "fs-list"), 1u) << "nothing changed: nothing is listed again";
}

TEST_F(PaneOpsRemoteTest, WithoutALinkTheCallsFailAndDeletesAreNotSent) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  Files& files = filesOf(*app);
  files.newRemoteFolder("/srv", "new");
  EXPECT_EQ(files.view().remote.note, "new: could not create the folder — not connected");
  files.renameRemote("/srv", "a", "b");
  EXPECT_EQ(files.view().remote.note, "a: rename failed — not connected");

  // With a link, a delete logs how many items it asks for, so an unchanged line count shows that
  // the call stopped before that point.
  const size_t lines = app->logSnapshot().size();
  files.deleteRemoteItems("/srv", {entry("a")});
  EXPECT_EQ(app->logSnapshot().size(), lines) << "no link: nothing happens";
}

TEST_F(PaneOpsRemoteTest, RefusalsSendNothing) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, inbox);
  Files& files = filesOf(*app);
  const size_t before = inbox.sent().size();
  const struct {
    const char* what;
    std::function<void()> run;
    std::string note;
  } cases[] = {
      {"new folder at the drive list", [&] { files.newRemoteFolder("", "x"); }, std::string(kThisPCNote)},
      {"rename at the drive list", [&] { files.renameRemote("", "C:", "D:"); }, std::string(kThisPCNote)},
      {"delete at the drive list", [&] { files.deleteRemoteItems("", {entry("C:")}); }, std::string(kThisPCNote)},
      {"a new folder with a backslash", [&] { files.newRemoteFolder("C:\\", "a\\..\\b"); }, "a\\..\\b: not a valid name"},
      {"a rename upwards", [&] { files.renameRemote("/srv", "a", ".."); }, "..: not a valid name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the remote note first: the first three cases expect the same text, and one left over
    // from the previous case would let the next pass without setting its own.
    app->notePane(true, "");
    c.run();
    EXPECT_EQ(files.view().remote.note, c.note);
  }
  EXPECT_EQ(inbox.sent().size(), before);
}

TEST_F(PaneOpsRemoteTest, DeletesAreAskedForAndNotAwaited) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, inbox);
  Files& files = filesOf(*app);

  files.deleteRemoteItems("D:\\Data", {entry("a.txt"), entry("Photos"), entry("b.txt")});
  EXPECT_TRUE(logHas(*app, "deleting 3 item(s) on remote…"));
  for (size_t i = 0; i < 3; ++i) {
    const wire::Msg asked = awaitSent(inbox, "fs-delete", i);
    EXPECT_EQ(asked.Path, "D:\\Data");
    // Unlike a new folder's request, a delete keeps the folder in Path and the item in Name, one
    // request per item in the order given.
    EXPECT_EQ(asked.Name, (std::vector<std::string>{"a.txt", "Photos", "b.txt"})[i]);
    EXPECT_EQ(asked.ID, 0) << "no answer is awaited";
  }

  // Names from a hostile listing that would reach outside the folder are not asked for.
  files.deleteRemoteItems("/srv", {entry(".."), entry("ok"), entry("a/../../etc")});
  // The first call used positions 0 to 2, so the single permitted name of this call is number 3.
  EXPECT_EQ(awaitSent(inbox, "fs-delete", 3).Name, "ok");
  EXPECT_TRUE(logHas(*app, "deleting 1 item(s) on remote…"));
  // Two names are refused, and the note keeps the first of them rather than the last.
  EXPECT_EQ(files.view().remote.note, "..: not a valid name");
  EXPECT_EQ(countSent(inbox, "fs-delete"), 4u);
}

TEST_F(PaneOpsRemoteTest, GoingUpAsksForTheParentTheHostGave) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, inbox);
  Files& files = filesOf(*app);

  files.remoteUp();
  EXPECT_EQ(countSent(inbox, "fs-list"), 1u) << "at the drive list there is nothing above";

  files.remoteBrowse("C:\\Users", "");
  wire::Msg listing = msg("fs-listing");
  // The reply carries the ID of the request it answers, which ties it to the browse still pending.
  listing.ID = awaitSent(inbox, "fs-list", 1).ID;
  listing.Path = "C:\\Users";
  listing.Parent = "C:\\";
  // Handed to the app directly instead of through the pipe, so remoteUp() can follow without
  // waiting for the listing to arrive.
  app->onCtrl(listing);
  files.remoteUp();
  const wire::Msg up = awaitSent(inbox, "fs-list", 2);
  EXPECT_EQ(up.Path, "C:\\");
  EXPECT_EQ(up.Name, "");
}

}  // namespace
}  // namespace viewerapp::testing_support
