// The completions of the remote path editor: one "fsx-readdir" of the typed folder, folders only,
// at most eight in the host's order, nothing left when the text is already complete, and the
// newest request's list kept whatever order the answers come in.
#include <gtest/gtest.h>

#include <future>

#include "viewerapp/files/pane_fixture.h"

namespace viewerapp::testing_support {
namespace {

// Plays the host for the completions of a typed remote path. The helper runs one completion on a
// second thread, catches the listing request it sends, answers it with chosen entries and returns
// the list the pane then shows. The folder asked for is kept in the fixture, so a test can check
// both how the text was split and what was offered.
class RemoteSuggestTest : public PaneTest {
 protected:
  static wire::DirEntry folder(std::string name) { return wire::DirEntry{.Name = std::move(name), .IsDir = true}; }
  static wire::DirEntry file(std::string name) { return wire::DirEntry{.Name = std::move(name)}; }

  // Completes `typed`, the host answering its listing with `entries` (or `error`).
  std::vector<std::string> suggest(App& app, KeyedPipe& pipe, HostInbox& inbox, const std::string& typed,
                                   const std::vector<wire::DirEntry>& entries, const std::string& error = "") {
    // Counted before the call starts, so that the wait below skips the requests of earlier
    // completions on the same link and finds this one.
    const size_t asked = countSent(inbox, "fsx-readdir");
    // The completion waits for the host's answer, which this thread has to send, so it cannot run
    // here.
    auto done = std::async(std::launch::async, [&] { filesOf(app).computeRemoteSuggest(typed); });
    const wire::Msg readdir = awaitSent(inbox, "fsx-readdir", asked);
    lastFolder_ = readdir.Path;
    answer(pipe, readdir, wire::Msg{.Error = error, .Entries = entries});
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return filesOf(app).view().remote.sug;
  }

  std::string lastFolder_;
};

TEST_F(RemoteSuggestTest, FoldersOfTheTypedFolderThatBeginWithTheTail) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, inbox);

  std::vector<wire::DirEntry> drive = {folder("Program Files"), file("user.dat"), folder("Users"), folder("USBdrv")};
  // Ten folders now begin with "us" in either case: Users, USBdrv and us0 to us7. The limit of
  // eight cuts off us6 and us7, while user.dat is left out as a file.
  for (int i = 0; i < 8; ++i) drive.push_back(folder("us" + std::to_string(i)));
  EXPECT_EQ(suggest(*app, pipe, inbox, "  C:\\Us", drive),
            (std::vector<std::string>{"C:\\Users", "C:\\USBdrv", "C:\\us0", "C:\\us1", "C:\\us2", "C:\\us3",
                                      "C:\\us4", "C:\\us5"}));
  EXPECT_EQ(lastFolder_, "C:\\") << "the drive root, with its separator";

  EXPECT_EQ(suggest(*app, pipe, inbox, "/home/ana/", {folder("docs"), file("a.txt"), folder(".cache")}),
            (std::vector<std::string>{"/home/ana/docs", "/home/ana/.cache"}))
      << "an empty tail offers every folder";
  EXPECT_EQ(lastFolder_, "/home/ana");

  EXPECT_EQ(suggest(*app, pipe, inbox, "c:\\users", {folder("Users"), folder("Program Files")}),
            (std::vector<std::string>{}))
      << "the only match typed in full: nothing left to complete";
  // The text splits into an empty folder and the tail "C:". The match "C:\" is longer than what
  // was typed, so it is still offered.
  EXPECT_EQ(suggest(*app, pipe, inbox, "C:", {folder("C:\\"), folder("D:\\")}),
            (std::vector<std::string>{"C:\\"}))
      << "no separator: the drive list, each drive by its name";
  EXPECT_EQ(lastFolder_, "");
  // "xa" begins with the tail "x", so only the error can empty this list.
  EXPECT_EQ(suggest(*app, pipe, inbox, "/srv/x", {folder("xa")}, "permission denied"), (std::vector<std::string>{}))
      << "a failed listing offers nothing";
}

TEST_F(RemoteSuggestTest, EmptyTextOrNoLinkOffersNothing) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  filesOf(*app).computeRemoteSuggest("   ");
  EXPECT_TRUE(filesOf(*app).view().remote.sug.empty());
  // Blank text counts as a request too, though it has nothing to list.
  EXPECT_EQ(filesOf(*app).view().remote.remoteSugSeq, 1);
  filesOf(*app).computeRemoteSuggest("/srv");
  EXPECT_TRUE(filesOf(*app).view().remote.sug.empty()) << "the listing fails at once: not connected";
}

TEST_F(RemoteSuggestTest, AnOlderAnswerNeverReplacesANewerList) {
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = accepted(pipe, inbox);
  Files& files = filesOf(*app);

  auto older = std::async(std::launch::async, [&] { files.computeRemoteSuggest("/srv/a"); });
  // Waiting here fixes which request is the older one; both list "/srv", so their paths could not
  // tell them apart.
  const wire::Msg olderAsked = awaitSent(inbox, "fsx-readdir");
  auto newer = std::async(std::launch::async, [&] { files.computeRemoteSuggest("/srv/b"); });
  const wire::Msg newerAsked = awaitSent(inbox, "fsx-readdir", 1);

  answer(pipe, newerAsked, wire::Msg{.Entries = {folder("beta")}});
  ASSERT_EQ(newer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // "alpha" matches the older tail "a", so it would replace "beta" if the late answer were taken.
  answer(pipe, olderAsked, wire::Msg{.Entries = {folder("alpha")}});
  ASSERT_EQ(older.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(files.view().remote.sug, (std::vector<std::string>{"/srv/beta"}));
}

}  // namespace
}  // namespace viewerapp::testing_support
