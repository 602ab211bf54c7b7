// The drive's mount points without a mount: where they lie, the mount table's reading, the
// clearing that never follows a link, and the names the tabs share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "support/temp_dir.h"
#include "viewerapp/files/mount.h"

namespace viewerapp {
namespace {

using testsupport::ScopedEnv;

// The cache folder is pointed into the temporary folder, so the whole test works below it and
// leaves the user's own cache alone. prepareDriveRoot makes what is missing: neither cache nor ZVN
// exists beforehand.
TEST(DriveMountpoint, LiesInAPrivateZvnFolderOfTheCacheFolder) {
  testsupport::TempDir temp;
  ScopedEnv cache("XDG_CACHE_HOME", temp.file("cache"));
  EXPECT_EQ(driveRootFolder(), temp.file("cache/ZVN"));
  auto root = prepareDriveRoot();
  ASSERT_TRUE(root) << root.error().text();
  struct stat info {};
  ASSERT_EQ(::lstat(root->c_str(), &info), 0);
  // The mask drops the file type bits that lstat also puts in st_mode. What is left must be
  // exactly 0700: the owner alone may list or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A link in its place is refused, never followed.
  std::filesystem::remove(*root);
  std::filesystem::create_directory(temp.file("elsewhere"));
  // The link leads to a real folder, so a check that followed it would find a usable directory and
  // accept it. Only looking at the link itself gives the refusal.
  std::filesystem::create_directory_symlink(temp.file("elsewhere"), *root);
  auto linked = prepareDriveRoot();
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().text().find("refusing a symbolic link"), std::string::npos) << linked.error().text();
}

TEST(DriveMountpoint, WithoutACacheFolderTheTemporaryFolder) {
  // A relative path does not count as a cache folder, and with HOME unset there is nothing to
  // derive one from, so both sources are closed.
  ScopedEnv cache("XDG_CACHE_HOME", "relative/not/usable");
  ScopedEnv home("HOME", std::nullopt);
  const std::string root = driveRootFolder();
  // With neither a usable cache folder nor a home: $TMPDIR, else /tmp (base::tempDir).
  EXPECT_EQ(root, base::joinPath(base::tempDir(), "ZVN"));
}

TEST(DriveMountTable, ReadsPointsAndTypes) {
  // The fifth field is the mount point and the type is the first word after the lone dash. The
  // optional fields before the dash number none, one and two here, so the type cannot be found by
  // counting. The escape \040 is octal for 32, a space. The last two lines lack a dash or anything
  // after it, and are skipped without losing the others.
  const std::string text =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "36 25 0:32 / /home/ana/.cache/ZVN/drive rw,nosuid,nodev shared:1 - fuse.zvn zvn-drive rw,user_id=0\n"
      "37 25 0:33 / /mnt/with\\040space rw master:2 shared:3 - ext4 /dev/sda1 rw\n"
      "broken line\n"
      "38 25 0:34 / /no/type rw -\n";
  EXPECT_EQ(parseMountInfo(text), (std::vector<mountEntry>{{"/proc", "proc"},
                                                            {"/home/ana/.cache/ZVN/drive", "fuse.zvn"},
                                                            {"/mnt/with space", "ext4"}}));
  const auto table = parseMountInfo(text);
  // The comparison goes by whole path components: the folder above the mount matches, while "dri"
  // is only a string prefix of "drive" and must not. "drive-2" is a sibling that a mount on
  // "drive" says nothing about.
  EXPECT_TRUE(mountedAtOrBelow(table, "/home/ana/.cache/ZVN/drive"));
  EXPECT_TRUE(mountedAtOrBelow(table, "/home/ana/.cache/ZVN"));
  EXPECT_FALSE(mountedAtOrBelow(table, "/home/ana/.cache/ZVN/dri"));
  EXPECT_FALSE(mountedAtOrBelow(table, "/home/ana/.cache/ZVN/drive-2"));
  EXPECT_FALSE(mountTable().empty()) << "this process's own table";
}

TEST(DriveMountpoint, ClearingDeletesLeftoversWithoutFollowingLinks) {
  testsupport::TempDir temp;
  const std::string outside = temp.file("outside");
  // The leftovers link to this folder and to the file in it, one link at the top and one a level
  // down, so following either would cost precious.txt.
  std::filesystem::create_directories(outside + "/keep");
  std::ofstream(outside + "/keep/precious.txt") << "mine";

  const std::string folder = temp.file("drive");
  std::filesystem::create_directories(folder + "/left/deeper");
  std::ofstream(folder + "/left/deeper/a.txt") << "old";
  std::ofstream(folder + "/b.txt") << "old";
  std::filesystem::create_directory_symlink(outside + "/keep", folder + "/link-to-folder");
  std::filesystem::create_symlink(outside + "/keep/precious.txt", folder + "/left/link-to-file");
  ::chmod(folder.c_str(), 0700);

  ASSERT_TRUE(clearMountpoint(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  // The folder went in with 0700 and comes out with 0755, so clearing settles the mode as well as
  // the contents.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep/precious.txt")) << "nothing behind a link was touched";

  // Missing: made. A file or a link in its place: removed, and the folder made.
  std::filesystem::remove(folder);
  ASSERT_TRUE(clearMountpoint(folder));
  EXPECT_TRUE(base::isDirectory(folder));
  std::filesystem::remove(folder);
  std::filesystem::create_directory_symlink(outside, folder);
  ASSERT_TRUE(clearMountpoint(folder));
  // lstat does not follow links, so this tells a real folder from the link that stood here, which
  // also led to a folder.
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep/precious.txt"));
}

TEST(DriveMountpoint, ClearingLeavesAMountPointAlone) {
  // /proc is a mount point on every Linux: asked to clear it, nothing is touched.
  auto cleared = clearMountpoint("/proc");
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().is(kStillMounted));
}

TEST(DriveMountpoint, TabsTakeTheSmallestFreeName) {
  // Names are handed out from what this object has reserved, so one object has to serve all the
  // tabs. The first name carries no number and the second is drive-2; there is no drive-1.
  driveMountpoints points;
  EXPECT_EQ(points.reserve("/c/ZVN").value(), "/c/ZVN/drive");
  EXPECT_EQ(points.reserve("/c/ZVN").value(), "/c/ZVN/drive-2");
  EXPECT_EQ(points.reserve("/c/ZVN").value(), "/c/ZVN/drive-3");
  // drive-3 is still held, so a counter that only went up would answer drive-4; the gap is filled
  // instead.
  points.release("/c/ZVN/drive-2");
  EXPECT_EQ(points.reserve("/c/ZVN").value(), "/c/ZVN/drive-2");
  points.release("/c/ZVN/drive");
  EXPECT_EQ(points.reserve("/c/ZVN").value(), "/c/ZVN/drive");
  // drive, drive-2 and drive-3 are held at this point, so numbers 4 to 64 take the remaining 61
  // places and the next request must fail.
  for (int i = 4; i <= kMaxDriveMountpoints; ++i) ASSERT_TRUE(points.reserve("/c/ZVN"));
  auto full = points.reserve("/c/ZVN");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().text(), "drive: all 64 mount points are in use");
}

}  // namespace
}  // namespace viewerapp
