/*
 * Checks how the program's folder is picked: first the list of candidates built from the sources,
 * then the folder taken from an executable's path, then the choice made on a real disk. The first
 * two tests only compare strings. The later ones put files and folders in a temporary folder to
 * block chosen candidates, so the choice must fall through to a known one. The last goes through
 * the process environment instead of explicit sources.
 */
#include "appdir/appdir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(AppDir, CandidatesInOrderSkippingMissingSources) {
  appdir::Sources all{"/home/u/.config", "/work", "/var/tmp", "/opt/zvn/bin/zvn-viewer", "/"};
  EXPECT_EQ(appdir::candidates(all),
            (std::vector<std::string>{"/home/u/.config/ZVN", "/work/ZVN", "/var/tmp/ZVN", "/opt/zvn/bin"}));

  appdir::Sources none{std::nullopt, std::nullopt, "", "", "/start"};
  EXPECT_EQ(appdir::candidates(none), (std::vector<std::string>{"."}));

  // An empty config string counts as missing, like nullopt above. A bare program name has no
  // folder part, so the start folder becomes the last candidate.
  appdir::Sources emptyConfig{std::string(), "/work", "", "zvn-viewer", "/start"};
  EXPECT_EQ(appdir::candidates(emptyConfig), (std::vector<std::string>{"/work/ZVN", "/start"}));
}

TEST(AppDir, ExecutableDir) {
  struct Case {
    const char* path;
    const char* start;
    const char* want;
  } cases[] = {
      {"/opt/zvn/bin/zvn-viewer", "/ignored", "/opt/zvn/bin"},
      {"./zvn-viewer", "/home/u", "/home/u"},
      {"build/cmd/zvn-viewer", "/src", "/src/build/cmd"},
      {"", "/src", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(appdir::executableDir(c.path, c.start), c.want) << c.path;
}

TEST(AppDir, ChoosesFirstCreatableAndWritableCandidate) {
  testsupport::TempDir temp;
  // Candidate 1 cannot be created: its parent is a regular file.
  std::ofstream(temp.file("plainfile")) << "x";
  // Candidate 2 exists but fails the write probe: the probe name is taken by a folder.
  fs::create_directories(temp.file("work/ZVN/.qvr-write-test"));
  appdir::Sources sources{temp.file("plainfile"), temp.file("work"), temp.file("tmp"), temp.file("bin/viewer"), "/"};

  EXPECT_EQ(appdir::choose(sources), temp.file("tmp/ZVN"));
  EXPECT_TRUE(fs::is_directory(temp.file("tmp/ZVN")));
  EXPECT_FALSE(fs::exists(temp.file("tmp/ZVN/.qvr-write-test"))) << "the probe file is removed again";
  // Masking with 0777 drops the file type bits of st_mode and leaves the permissions.
  struct stat info {};
  ASSERT_EQ(::stat(temp.file("tmp/ZVN").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(AppDir, NothingWritableGivesExecutableFolderUntested) {
  testsupport::TempDir temp;
  std::ofstream(temp.file("plainfile")) << "x";
  const std::string blocked = temp.file("plainfile");
  // Nothing can be created below a regular file, yet the executable's folder comes back although
  // it does not exist.
  appdir::Sources sources{blocked, blocked, blocked, blocked + "/deeper/zvn-viewer", "/"};
  EXPECT_EQ(appdir::choose(sources), blocked + "/deeper");
}

TEST(AppDir, DirAndPathFollowTheConfigFolder) {
  testsupport::TempDir temp;
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp.file("config"));
  EXPECT_EQ(appdir::Dir(), temp.file("config/ZVN"));
  EXPECT_EQ(appdir::Path("quiet.log"), temp.file("config/ZVN/quiet.log"));
  EXPECT_TRUE(fs::is_directory(temp.file("config/ZVN")));
}

}  // namespace
