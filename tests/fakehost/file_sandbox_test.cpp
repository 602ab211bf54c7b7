// The fake host's shared folder in-process: how host paths in both styles map into it, which
// paths are refused (every way out of it), and the operations on what lies inside.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "fakehost/file_listing.h"
#include "fakehost/file_sandbox.h"
#include "fakehost/file_store.h"
#include "support/temp_dir.h"

namespace fakehost {
namespace {

// A root "share" with docs/a.txt, docs/sub/, and a file next to it ("outside.txt") that no host
// path may reach; links: docs/in -> sub (inside), out -> .. (outside), dangling -> nowhere.
struct Shared {
  // Declared before `root`, whose initialiser calls it; members are built in the order of
  // declaration.
  testsupport::TempDir dir;
  std::string root = dir.file("share");
  Shared() {
    EXPECT_TRUE(base::makeDirs(root + "/docs/sub"));
    EXPECT_TRUE(base::writeFile(root + "/docs/a.txt", "hello"));
    // Lies right beside the share, so a single step up, by ".." or through the "out" link, would
    // reach it if the sandbox let it pass.
    EXPECT_TRUE(base::writeFile(dir.file("outside.txt"), "secret"));
    // A relative link target counts from the folder that holds the link, so "sub" means docs/sub,
    // and ".." in the root below means the temporary folder.
    EXPECT_EQ(::symlink("sub", (root + "/docs/in").c_str()), 0);
    EXPECT_EQ(::symlink("..", (root + "/out").c_str()), 0);
    EXPECT_EQ(::symlink("/nonexistent/zvn", (root + "/dangling").c_str()), 0);
  }
};

TEST(FakeHostSandbox, PosixPathsMapUnderTheRootAndEveryWayOutIsRefused) {
  Shared shared;
  auto box = FileSandbox::open(shared.root, PathMode::Posix);
  ASSERT_TRUE(box) << box.error().text();
  EXPECT_EQ(box->driveRoots(), (std::vector<std::string>{"/"}));

  // `host` is the cleaned-up path the sandbox reports: "/docs//./a.txt" loses its empty and "."
  // parts and becomes "/docs/a.txt". A ".." is refused even where it would stay inside, as in
  // "/docs/..".
  const struct {
    const char* path;
    const char* host;  // nullptr: refused
    bool exists;
  } cases[] = {
      {"/", "/", true},
      {"/docs//./a.txt", "/docs/a.txt", true},
      {"/docs/in", "/docs/in", true},           // a link that stays inside
      {"/docs/new.txt", "/docs/new.txt", false},
      {"/DOCS", "/DOCS", false},                // names are exact here
      {"/docs/back\\slash", "/docs/back\\slash", false},
      {"/../outside.txt", nullptr, false},
      {"/docs/../../outside.txt", nullptr, false},
      {"/docs/..", nullptr, false},
      {"docs/a.txt", nullptr, false},           // not absolute
      {"C:\\docs", nullptr, false},
      {"/out/outside.txt", nullptr, false},     // a link out of the root
      {"/out", nullptr, false},
      {"/dangling", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto where = box->resolve(c.path);
    if (c.host == nullptr) {
      ASSERT_FALSE(where);
      EXPECT_TRUE(where.error().text().starts_with("fakehost: ")) << where.error().text();
      EXPECT_EQ(where.error().text().find(shared.dir.path()), std::string::npos) << "the disk path stays private";
      continue;
    }
    ASSERT_TRUE(where) << where.error().text();
    EXPECT_EQ(where->host, c.host);
    // A path to something that doesn't exist yet still resolves, with `exists` false; creating a
    // file depends on that.
    EXPECT_EQ(where->exists, c.exists);
    EXPECT_NE(where->disk.find("/share"), std::string::npos) << where->disk;
  }
  // The length is given because the text has a NUL in it: a plain C string would end after
  // "/docs/a", 7 characters, and the path would be accepted.
  auto nul = box->resolve(std::string("/docs/a\0b", 9));
  EXPECT_FALSE(nul);
  // The link keeps its own name in the host path, but on disk both paths lead to the same folder.
  EXPECT_EQ(box->resolve("/docs/in")->disk, box->resolve("/docs/sub")->disk);
}

TEST(FakeHostSandbox, WindowsPathsHaveDrivesFoldedNamesAndTheirOwnRefusals) {
  Shared shared;
  // The drive letters may be given in lower case; the roots come back as "C:\" and "D:\".
  auto box = FileSandbox::open(shared.root, PathMode::Windows, "cd");
  ASSERT_TRUE(box) << box.error().text();
  EXPECT_EQ(box->driveRoots(), (std::vector<std::string>{"C:\\", "D:\\"}));
  // A drive is a folder under the root named by its letter. The files are written straight to
  // disk, so that their spelling is known and differs from the one asked for below.
  ASSERT_TRUE(base::makeDirs(shared.root + "/C/Users/Ann"));
  ASSERT_TRUE(base::writeFile(shared.root + "/C/Users/Ann/Notes.TXT", "n"));

  // Parts that exist take the spelling on disk and a part that doesn't keeps the one typed:
  // "C:\Users\ann\New Folder" gives "C:\Users\Ann\New Folder". Both kinds of slash separate parts.
  const struct {
    const char* path;
    const char* host;  // nullptr: refused
    bool exists;
  } cases[] = {
      {"C:", "C:\\", true},
      {"c:\\", "C:\\", true},
      {"c:/users/ann/notes.txt", "C:\\Users\\Ann\\Notes.TXT", true},  // the spelling on disk
      {"C:\\Users\\ann\\New Folder", "C:\\Users\\Ann\\New Folder", false},
      {"d:\\", "D:\\", true},
      {"E:\\", nullptr, false},                   // no such drive
      {"\\\\server\\share", nullptr, false},      // a network path
      {"\\Users", nullptr, false},                // no drive
      {"C:Users", nullptr, false},                // relative to the drive's folder
      {"C:\\Users\\..\\..\\x", nullptr, false},
      {"C:\\Users\\a:stream", nullptr, false},    // an alternate stream
      {"C:\\Users\\what?", nullptr, false},
      {"C:\\Users\\ctl\x01", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto where = box->resolve(c.path);
    if (c.host == nullptr) {
      EXPECT_FALSE(where);
      continue;
    }
    ASSERT_TRUE(where) << where.error().text();
    EXPECT_EQ(where->host, c.host);
    EXPECT_EQ(where->exists, c.exists);
  }
  EXPECT_TRUE(box->sameName("Notes.txt", "NOTES.TXT"));
  EXPECT_FALSE(box->checkName("a<b"));
  EXPECT_TRUE(box->checkName("a b.txt"));
}

TEST(FakeHostSandbox, JoinAndParentFollowTheViewersRules) {
  Shared shared;
  auto posix = FileSandbox::open(shared.root, PathMode::Posix);
  auto windows = FileSandbox::open(shared.root, PathMode::Windows, "C");
  ASSERT_TRUE(posix && windows);
  // A root has no parent and no base name, so both are empty. The parent of "C:\Users" keeps its
  // backslash, as "C:" alone is not the form used for a drive root.
  const struct {
    const FileSandbox& box;
    const char* path;
    const char* parent;
    const char* base;
  } parents[] = {
      {*posix, "/home/a", "/home", "a"},  {*posix, "/home", "/", "home"}, {*posix, "/", "", ""},
      {*posix, "", "", ""},               {*windows, "C:\\Users\\a", "C:\\Users", "a"},
      {*windows, "C:\\Users", "C:\\", "Users"}, {*windows, "C:\\", "", ""},
  };
  for (const auto& c : parents) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.box.parent(c.path), c.parent);
    EXPECT_EQ(c.box.baseName(c.path), c.base);
  }
  EXPECT_EQ(posix->join("/docs", "a"), "/docs/a");
  EXPECT_EQ(posix->join("/", "a"), "/a");
  // An empty folder stands for the list of drives, whose entries are roots already, so the join
  // returns the name unchanged.
  EXPECT_EQ(posix->join("", "/"), "/");
  EXPECT_EQ(windows->join("C:\\", "a"), "C:\\a");
  EXPECT_EQ(windows->join("C:\\Work", "x"), "C:\\Work\\x");
  EXPECT_EQ(windows->join("", "C:\\"), "C:\\");
}

// Goes through the store's operations twice, first on paths inside the share and then on paths
// that lead out, and compares the real files on disk afterwards.
TEST(FakeHostSandbox, StoreWorksInsideAndNeverOutside) {
  Shared shared;
  auto box = FileSandbox::open(shared.root, PathMode::Posix);
  ASSERT_TRUE(box);
  FileStore store(*box);

  auto listing = store.list("/docs");
  ASSERT_TRUE(listing) << listing.error().text();
  EXPECT_EQ(listing->path, "/docs");
  EXPECT_EQ(listing->parent, "/");
  ASSERT_EQ(listing->entries.size(), 3u);
  EXPECT_EQ(listing->entries[0].Name, "in");  // folders first (a link inside shows its folder)
  EXPECT_TRUE(listing->entries[0].IsDir);
  EXPECT_EQ(listing->entries[1].Name, "sub");
  EXPECT_EQ(listing->entries[2].Name, "a.txt");
  EXPECT_EQ(listing->entries[2].Size, 5);
  auto top = store.list("/");
  ASSERT_TRUE(top);
  // The checks in the loop run just when "out" is met, so this flag makes the test fail if the
  // link is not listed at all.
  bool outShown = false;
  for (const auto& entry : top->entries) {
    if (entry.Name != "out") continue;
    outShown = true;
    EXPECT_FALSE(entry.IsDir) << "a link out is shown as an empty file";
    EXPECT_EQ(entry.Size, 0);
  }
  EXPECT_TRUE(outShown);

  ASSERT_TRUE(store.create("/docs/b.txt"));
  // Writing at offset 3 of an empty file leaves a gap that reads as zeros: 3 zero bytes and then
  // "xyz", 6 bytes in all. The result counts just the 3 bytes given.
  auto written = store.write("/docs/b.txt", 3, "xyz");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 3);
  EXPECT_EQ(*store.read("/docs/b.txt", 0, 100), std::string("\0\0\0xyz", 6));
  EXPECT_EQ(*store.read("/docs/b.txt", 100, 10), "") << "past the end reads nothing";
  EXPECT_EQ(store.read("/docs/b.txt", 0, 64 << 20)->size(), 6u);
  ASSERT_TRUE(store.truncate("/docs/b.txt", 1));
  EXPECT_EQ(store.stat("/docs/b.txt")->size, 1);
  EXPECT_FALSE(store.write("/docs/none.txt", 0, "x")) << "writes need an existing file";
  // A missing file inside the share is a valid answer with `exists` false, while a path that leads
  // out, as in the loop below, is an error.
  EXPECT_FALSE(store.stat("/docs/none.txt")->exists);

  // Every operation refuses the ways out, and the file outside stays as it was.
  for (const char* out : {"/out/outside.txt", "/../outside.txt", "/docs/../../outside.txt", "/dangling"}) {
    SCOPED_TRACE(out);
    EXPECT_FALSE(store.stat(out));
    EXPECT_FALSE(store.read(out, 0, 10));
    EXPECT_FALSE(store.write(out, 0, "x"));
    EXPECT_FALSE(store.create(out));
    EXPECT_FALSE(store.truncate(out, 0));
    EXPECT_FALSE(store.unlink(out));
    EXPECT_FALSE(store.removeAll(out));
    // The source is a good path here, so the refusal has to come from checking the target. That
    // a.txt is still in place is checked after the loop.
    EXPECT_FALSE(store.rename("/docs/a.txt", out));
    EXPECT_FALSE(store.list(out));
  }
  // The new folder's parent is the link out of the share; had it been followed, "new" would now
  // lie next to outside.txt.
  EXPECT_FALSE(store.mkdir("/out/new"));
  EXPECT_EQ(*base::readFile(shared.dir.file("outside.txt")), "secret");
  EXPECT_FALSE(base::exists(shared.dir.file("new")));
  EXPECT_TRUE(base::exists(shared.root + "/docs/a.txt"));

  // Removing a link inside removes the link, not what it leads to.
  EXPECT_FALSE(store.unlink("/docs/in")) << "it leads to a folder";
  ASSERT_TRUE(store.removeAll("/docs/in"));
  // base::exists and the check on docs/sub together show that the link went and the folder behind
  // it stayed.
  EXPECT_FALSE(base::exists(shared.root + "/docs/in"));
  EXPECT_TRUE(base::isDirectory(shared.root + "/docs/sub"));
  EXPECT_FALSE(store.removeAll("/")) << "a drive root is never deleted";
  EXPECT_FALSE(store.rmdir("/"));
}

TEST(FakeHostSandbox, StoreInWindowsModeTreatsSpellingsAsOneName) {
  Shared shared;
  auto box = FileSandbox::open(shared.root, PathMode::Windows, "C");
  ASSERT_TRUE(box);
  FileStore store(*box);
  ASSERT_TRUE(store.mkdir("C:\\Docs"));
  EXPECT_FALSE(store.mkdir("c:\\DOCS")) << "the same folder";
  ASSERT_TRUE(store.create("C:\\Docs\\Read Me.txt"));
  ASSERT_TRUE(store.create("c:/docs/READ ME.TXT"));  // truncates the same file, makes no twin
  ASSERT_TRUE(store.rename("C:\\Docs\\read me.txt", "C:\\Docs\\README.txt"));  // a new spelling
  auto listing = store.list("C:\\docs");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->path, "C:\\Docs");
  EXPECT_EQ(listing->parent, "C:\\");
  // One entry after two creates and a rename: the second create found the first file despite its
  // spelling, and the rename left no old name behind.
  ASSERT_EQ(listing->entries.size(), 1u);
  EXPECT_EQ(listing->entries[0].Name, "README.txt");
  // The empty path lists the drives; their names are full roots such as "C:\", ready to be used as
  // paths.
  auto drives = store.list("");
  ASSERT_TRUE(drives);
  ASSERT_EQ(drives->entries.size(), 1u);
  EXPECT_EQ(drives->entries[0].Name, "C:\\");
  EXPECT_TRUE(drives->entries[0].IsDir);
}

TEST(FakeHostSandbox, GeneratedFolderIsListedWithoutBeingOnDisk) {
  Shared shared;
  auto box = FileSandbox::open(shared.root, PathMode::Posix);
  ASSERT_TRUE(box);
  ListingFaults faults;
  faults.generatedFolder = "/docs/huge";
  faults.generatedCount = 300'000;
  // The doubled slash shows that the folder is recognised by its cleaned-up path and not by
  // comparing the text as typed.
  EXPECT_TRUE(isGeneratedFolder(*box, faults, "/docs//huge"));
  const auto entries = generatedEntries(faults.generatedCount);
  ASSERT_EQ(entries.size(), 300'000u);
  EXPECT_EQ(entries.front().Name, "file-000001.bin");
  EXPECT_EQ(entries.back().Name, "file-300000.bin");
  auto file = generatedStat(*box, faults, "/docs/huge/file-123456.bin");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->exists);
  // Sizes run from 1 to 1000 and start again: file 123456 has 1 + 455 = 456 bytes.
  EXPECT_EQ(file->size, 1 + 123455 % 1000);
  // Two different negatives: a number past the count lies in the generated folder, so the answer
  // is "does not exist", while a path elsewhere gets no answer at all.
  EXPECT_FALSE(generatedStat(*box, faults, "/docs/huge/file-300001.bin")->exists);
  EXPECT_FALSE(generatedStat(*box, faults, "/docs/a.txt"));
  std::vector<wire::DirEntry> listed;
  // Adds the generated folder to the listing of its parent, here to an empty one. Nothing is
  // created on disk for it, as the last check shows.
  decorateListing(*box, faults, "/docs", listed);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Name, "huge");
  EXPECT_EQ(listed[0].Items, 300'000);
  EXPECT_FALSE(base::exists(shared.root + "/docs/huge"));
}

}  // namespace
}  // namespace fakehost
