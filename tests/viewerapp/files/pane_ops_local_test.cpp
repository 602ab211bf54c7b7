// New folder, rename, delete and going up in the local pane, on a real folder: what changes on
// disk, the session log, the note left after the pane is listed again, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "viewerapp/files/pane_fixture.h"
#include "viewerapp/files/pane_names.h"

namespace viewerapp::testing_support {
namespace {

namespace fs = std::filesystem;

// Runs the local pane's operations against a real folder and checks what each leaves on disk, in
// the session log and in the pane. Each test builds an app with withFiles(), takes its Files
// object through filesOf() and calls an operation directly, with no session started. It then reads
// files.view().local, which holds the path, entries and note the pane would show. All tests work
// inside pane_, and the fixture is built anew for each test, so nothing carries over between them.
class PaneOpsLocalTest : public PaneTest {
 protected:
  PaneOpsLocalTest() { fs::create_directories(pane_); }
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next call. It creates no folders: a name such as "media/usb/photo.jpg" needs its folder made
  // first.
  void write(const std::string& name) { std::ofstream(pane_ + "/" + name) << "x"; }
  // symlink_status does not follow links, so a link whose target is gone still counts as present.
  bool has(const std::string& name) const { return fs::exists(fs::symlink_status(pane_ + "/" + name)); }
  static std::vector<std::string> namesOf(const localPane& pane) {
    std::vector<std::string> out;
    for (const auto& e : pane.entries) out.push_back(e.Name);
    return out;
  }
  static wire::DirEntry entry(std::string name) { return wire::DirEntry{.Name = std::move(name)}; }

  // Initialised before the constructor body runs, so create_directories there already has the full
  // path.
  const std::string pane_ = temp_.file("pane");
};

TEST_F(PaneOpsLocalTest, NewFolderAndRename) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  Files& files = filesOf(*app);
  write("taken.txt");

  files.newLocalFolder(pane_, "  Reports ");
  EXPECT_TRUE(fs::is_directory(pane_ + "/Reports")) << "the name is trimmed";
  EXPECT_TRUE(logHas(*app, "created folder Reports"));
  localPane shown = files.view().local;
  EXPECT_EQ(shown.path, pane_) << "the folder is listed again";
  EXPECT_EQ(namesOf(shown), (std::vector<std::string>{"Reports", "taken.txt"}));
  const fs::perms mode = fs::status(pane_ + "/Reports").permissions();
  EXPECT_EQ(mode & fs::perms::owner_all, fs::perms::owner_all);
  // Only the write bits for group and others are checked: a umask can take further bits away from
  // 0755 but never add any, so the test holds under a stricter one.
  EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << "made with mode 0755";

  files.newLocalFolder(pane_, "Reports");
  EXPECT_TRUE(logHas(*app, "new folder: mkdir " + pane_ + "/Reports: file exists")) << "a failure is a log line only";
  EXPECT_EQ(files.view().local.note, "");

  files.renameLocal(pane_, "Reports", " Archive\t");
  EXPECT_TRUE(has("Archive"));
  EXPECT_FALSE(has("Reports"));
  EXPECT_TRUE(logHas(*app, "renamed Reports → Archive"));
  EXPECT_EQ(namesOf(files.view().local), (std::vector<std::string>{"Archive", "taken.txt"}));

  // Renaming onto a name in use would throw that entry away: refused by the file system.
  files.renameLocal(pane_, "Archive", "taken.txt");
  EXPECT_TRUE(fs::is_directory(pane_ + "/Archive"));
  EXPECT_TRUE(fs::is_regular_file(pane_ + "/taken.txt"));
  EXPECT_TRUE(logHas(*app, "rename: rename " + pane_ + "/Archive " + pane_ + "/taken.txt: file exists"));

  // An empty name, or the same name, does nothing at all.
  const size_t lines = app->logSnapshot().size();
  files.newLocalFolder(pane_, "   ");
  files.renameLocal(pane_, "Archive", " Archive ");
  files.renameLocal(pane_, "Archive", "");
  EXPECT_EQ(app->logSnapshot().size(), lines);
}

TEST_F(PaneOpsLocalTest, RefusalsAreNotesAndChangeNothing) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  Files& files = filesOf(*app);
  fs::create_directories(pane_ + "/keep");
  const struct {
    const char* what;
    std::function<void()> run;
    std::string note;
  } cases[] = {
      {"new folder at the drive list", [&] { files.newLocalFolder("", "x"); }, std::string(kThisPCNote)},
      {"rename at the drive list", [&] { files.renameLocal("", "keep", "x"); }, std::string(kThisPCNote)},
      {"delete at the drive list", [&] { files.deleteLocalItems("", {entry("keep")}); }, std::string(kThisPCNote)},
      {"a new folder outside", [&] { files.newLocalFolder(pane_, "../out"); }, "../out: not a valid name"},
      {"a new folder called ..", [&] { files.newLocalFolder(pane_, ".."); }, "..: not a valid name"},
      {"a rename outside", [&] { files.renameLocal(pane_, "keep", "../keep"); }, "../keep: not a valid name"},
      {"a rename to .", [&] { files.renameLocal(pane_, "keep", "."); }, ".: not a valid name"},
      {"a rename of ..", [&] { files.renameLocal(pane_, "..", "x"); }, "..: not a valid name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the note of the case before. The first three cases expect the same text, so a
    // leftover note would let a case pass that had set none.
    app->notePane(false, "");
    c.run();
    EXPECT_EQ(files.view().local.note, c.note);
    EXPECT_TRUE(fs::is_directory(pane_ + "/keep"));
    // These three are the places where an operation that was not refused would have put its
    // result: "../out" and "../keep" beside the pane's folder, "x" inside it.
    EXPECT_FALSE(fs::exists(temp_.file("out")));
    EXPECT_FALSE(fs::exists(temp_.file("keep")));
    EXPECT_FALSE(fs::exists(pane_ + "/x"));
  }
}

TEST_F(PaneOpsLocalTest, DeletingThreeWhenTheSecondFailsShowsOnlyItsNote) {
  // 300 bytes is more than the 255 common file systems allow in one name, so the system call fails
  // whatever the user's rights, and no such file has to exist.
  const std::string tooLong(300, 'n');
  struct Case {
    const char* what;
    std::string second;
    std::string note;        // after the pane was listed again
    std::string logged;      // the failure's log line, "" for a refusal
  };
  const std::vector<Case> cases = {
      {"the system refuses", tooLong, tooLong + ": remove " + pane_ + "/" + tooLong + ": file name too long",
       "delete " + tooLong + " failed: remove " + pane_ + "/" + tooLong + ": file name too long"},
      {"it holds a mounted drive", "media", "media: holds a mounted drive — it was left in place",
       "delete media failed: files: holds a mounted drive"},
      {"it is the folder itself", ".", ".: refusing to delete a drive root", ""},
      {"it is a root", "/", "/: refusing to delete a drive root", ""},
      {"it names the folder above", "..", "..: not a valid name", ""},
  };
  // The bad item sits between two good ones: "a.txt" shows the work done before it, and the
  // non-empty folder "c" shows that the deletes go on after it and reach into subfolders. Both are
  // made again for each case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("a.txt");
    fs::create_directories(pane_ + "/media/usb");
    write("media/usb/photo.jpg");
    fs::create_directories(pane_ + "/c/inner");
    write("c/inner/b.txt");
    // The folder "media/usb" stands for a mount of another file system.
    struct stat mount {};
    ASSERT_EQ(::lstat((pane_ + "/media/usb").c_str(), &mount), 0);
    filesOptions options;
    // A folder is recognised by inode and device together, since inode numbers are unique only
    // within one device. The hook has to be set before withFiles() copies the options, and it
    // keeps its own copy of mount.
    options.removal.otherDrive = [mount](const struct stat& folder, const struct stat&) {
      return folder.st_ino == mount.st_ino && folder.st_dev == mount.st_dev;
    };
    auto app = makeApp("10.0.0.5", 9150, withFiles(options));
    Files& files = filesOf(*app);
    files.localBrowse(pane_, "");

    files.deleteLocalItems(pane_, {entry("a.txt"), entry(c.second), entry("c")});
    EXPECT_FALSE(has("a.txt"));
    EXPECT_FALSE(has("c"));
    EXPECT_TRUE(fs::exists(pane_ + "/media/usb/photo.jpg")) << "the item holding the mount stays whole";
    EXPECT_TRUE(fs::is_directory(pane_)) << "the folder itself stays";
    // Only "a.txt" and "c" count; the item that failed or was refused is left out of the total.
    EXPECT_TRUE(logHas(*app, "deleted 2 item(s)"));
    if (!c.logged.empty()) {
      EXPECT_TRUE(logHas(*app, c.logged)) << c.logged;
    }
    const localPane shown = files.view().local;
    EXPECT_EQ(shown.note, c.note);
    EXPECT_EQ(namesOf(shown), (std::vector<std::string>{"media"})) << "listed again after the deletes";
    fs::remove_all(pane_ + "/media");
  }
}

TEST_F(PaneOpsLocalTest, OnlyTheFirstProblemIsTheNote) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  Files& files = filesOf(*app);
  write("a.txt");
  // The first and last items are both refused, with different notes. The later refusal of "." does
  // not replace the note for "a/b", and neither does the successful delete between them.
  files.deleteLocalItems(pane_, {entry("a/b"), entry("a.txt"), entry(".")});
  EXPECT_EQ(files.view().local.note, "a/b: not a valid name");
  EXPECT_TRUE(logHas(*app, "deleted 1 item(s)"));
  EXPECT_FALSE(has("a.txt"));
}

TEST_F(PaneOpsLocalTest, GoingUpEndsAtTheDriveList) {
  auto app = makeApp("10.0.0.5", 9150, withFiles());
  Files& files = filesOf(*app);
  fs::create_directories(pane_ + "/inner");
  // The second argument names an entry inside the first: this opens pane_/inner, while an empty
  // one opens the path itself.
  files.localBrowse(pane_, "inner");
  files.localUp();
  EXPECT_EQ(files.view().local.path, pane_);

  files.localBrowse("/", "");
  files.localUp();
  localPane shown = files.view().local;
  EXPECT_EQ(shown.path, "") << "above a root: the drive list";
  EXPECT_EQ(namesOf(shown), (std::vector<std::string>{"/"}));

  // An unchanged listVer shows that the pane was not listed again, which the path and entries
  // alone could not tell.
  const int64_t listed = shown.listVer;
  files.localUp();
  EXPECT_EQ(files.view().local.listVer, listed) << "nothing above the drive list";
}

}  // namespace
}  // namespace viewerapp::testing_support
