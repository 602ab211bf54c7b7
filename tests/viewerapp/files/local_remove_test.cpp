// Deleting a local item with what it holds: links are removed, never followed; an item holding a
// mounted drive (named by the test through the options' rule) stays whole; failures name the path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "viewerapp/files/local_remove.h"

namespace viewerapp {
namespace {

namespace fs = std::filesystem;

class LocalRemoveTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return temp_.file(name); }
  void write(const std::string& name, const std::string& text = "x") {
    fs::create_directories(fs::path(at(name)).parent_path());
    std::ofstream(at(name)) << text;
  }
  // A rule that takes the folder at `path` for a mount of another file system.
  static localRemoveOptions mountAt(const std::string& path) {
    struct stat mount {};
    EXPECT_EQ(::lstat(path.c_str(), &mount), 0) << path;
    return {.otherDrive = [mount](const struct stat& folder, const struct stat&) {
      return folder.st_dev == mount.st_dev && folder.st_ino == mount.st_ino;
    }};
  }

  testsupport::TempDir temp_;
};

TEST_F(LocalRemoveTest, ATreeGoesButNotWhatItsLinksPointAt) {
  write("pane/tree/a.txt");
  write("pane/tree/inner/deeper/b.txt");
  fs::create_directories(at("pane/tree/empty"));
  write("outside/keep.txt", "keep");
  fs::create_directory_symlink(at("outside"), at("pane/tree/inner/to-folder"));
  fs::create_symlink(at("outside/keep.txt"), at("pane/tree/to-file"));
  fs::create_symlink(at("nowhere"), at("pane/tree/dangling"));
  fs::create_directory_symlink(at("outside"), at("pane/link-item"));

  ASSERT_TRUE(removeLocalItem(at("pane"), "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("pane/tree"))));
  ASSERT_TRUE(removeLocalItem(at("pane"), "link-item")) << "a link as the item itself";
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("pane/link-item"))));
  EXPECT_TRUE(fs::exists(at("outside/keep.txt"))) << "what the links pointed at is untouched";

  write("pane/file.txt");
  ASSERT_TRUE(removeLocalItem(at("pane"), "file.txt"));
  EXPECT_FALSE(fs::exists(at("pane/file.txt")));
  EXPECT_TRUE(removeLocalItem(at("pane"), "file.txt")) << "an item already gone counts as removed";
}

TEST_F(LocalRemoveTest, AnItemHoldingAMountedDriveStaysWhole) {
  const struct {
    const char* name;
    std::string mount;  // relative to the pane
  } cases[] = {
      {"deep inside", "media/disks/usb"},
      {"the item itself", "media"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Siblings all around the mount, so that whatever order the folder is read in, a removal
    // that began before it looked everywhere would take some of them.
    std::vector<std::string> files = {"pane/media/disks/usb/photo.jpg"};
    for (const char* folder : {"pane/media/", "pane/media/disks/"})
      for (int i = 0; i < 8; ++i) files.push_back(folder + std::to_string(i) + ".txt");
    for (const std::string& name : files) write(name);
    auto removed = removeLocalItem(at("pane"), "media", mountAt(at("pane/" + c.mount)));
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().is(kHoldsMountedDrive)) << removed.error().text();
    for (const std::string& kept : files) EXPECT_TRUE(fs::exists(at(kept))) << kept << ": nothing of the item is removed";
  }
}

TEST_F(LocalRemoveTest, FailuresNameThePath) {
  const std::string tooLong(300, 'n');
  auto failed = removeLocalItem(at("pane-missing"), "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "remove " + at("pane-missing/x") + ": no such file or directory");

  fs::create_directories(at("pane"));
  failed = removeLocalItem(at("pane"), tooLong);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "remove " + at("pane/" + tooLong) + ": file name too long");

  // Anything but one name of the folder is refused before the disk is touched.
  write("pane/a");
  write("pane/sub/a");
  using namespace std::string_literals;
  for (const std::string& notOne : {""s, "."s, ".."s, "sub/a"s, "/"s, at("pane/a"), "a\0b"s}) {
    failed = removeLocalItem(at("pane"), notOne);
    ASSERT_FALSE(failed) << notOne;
    EXPECT_TRUE(failed.error().text().ends_with(": not one name of the folder")) << failed.error().text();
  }
  EXPECT_TRUE(fs::exists(at("pane/a")));
  EXPECT_TRUE(fs::exists(at("pane/sub/a")));
}

}  // namespace
}  // namespace viewerapp
