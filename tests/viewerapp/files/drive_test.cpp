// The drive's refusals and messages before anything is mounted: no remote folder, no driver, a
// mount point that cannot be made; and the driver check itself.
#include "drive_fixture.h"

#include <algorithm>
#include <iterator>

namespace viewerapp::testing_support {
namespace {

TEST_F(DriveTest, WithoutARemoteFolderNothingIsMounted) {
  auto app = connected();
  driveOf(*app).mountDrive("");
  EXPECT_EQ(driveOf(*app).driveMsg(), "Open a remote folder first, then mount it as a drive.");
  EXPECT_EQ(driveOf(*app).driveMount(), "");
  EXPECT_TRUE(opener_.opened().empty());
  EXPECT_FALSE(base::exists(temp_.file("cache/ZVN"))) << "no mount point was made";
}

TEST_F(DriveTest, AMissingDriverGivesTheGuidanceAndALogLine) {
  struct Case {
    std::string what;
    driveOptions options;
  };
  driveOptions noDevice = driveOpts();
  noDevice.devFuse = temp_.file("no-such-device");
  driveOptions noLibrary = driveOpts();
  noLibrary.library = "libzvn-no-such-fuse.so.2";
  driveOptions noFusermount = driveOpts();
  noFusermount.fusermount = "zvn-no-such-fusermount";
  for (const Case& c : {Case{"no /dev/fuse", noDevice}, Case{"no libfuse.so.2", noLibrary},
                        Case{"no fusermount", noFusermount}}) {
    auto app = connected(c.options);
    const driverCheck check = driveOf(*app).driveDriverCheck();
    EXPECT_FALSE(check.ok) << c.what;
    EXPECT_EQ(check.hint,
              "No FUSE driver found — the network drive needs one.\n"
              "Install the Debian packages libfuse2 and fuse or fuse3 (fusermount, libfuse.so.2),\n"
              "check that /dev/fuse exists, then reconnect and mount again.");
    driveOf(*app).mountDrive("/proj");
    EXPECT_EQ(driveOf(*app).driveMsg(), check.hint) << c.what;
    // The heading, then the guidance, a log line each (the session's own lines may fall between).
    const std::vector<std::string> guidance = {
        "No FUSE driver found — the network drive needs one.",
        "Install the Debian packages libfuse2 and fuse or fuse3 (fusermount, libfuse.so.2),",
        "check that /dev/fuse exists, then reconnect and mount again."};
    const auto log = app->logSnapshot();
    const auto heading = std::find(log.begin(), log.end(), "network drive: driver missing —");
    ASSERT_NE(heading, log.end()) << c.what;
    std::vector<std::string> logged;
    std::copy_if(heading + 1, log.end(), std::back_inserter(logged), [&](const std::string& line) {
      return std::find(guidance.begin(), guidance.end(), line) != guidance.end();
    });
    EXPECT_EQ(logged, guidance) << c.what;
    EXPECT_EQ(driveOf(*app).driveMount(), "");
  }
}

TEST_F(DriveTest, TheDriverCheckPassesWhereFuseIsInstalled) {
  auto app = connected();
  const driverCheck check = driveOf(*app).driveDriverCheck();
  // This machine is set up by scripts/packages.txt (libfuse2, fuse or fuse3) and has /dev/fuse when it
  // can mount at all.
  if (!base::exists("/dev/fuse")) GTEST_SKIP() << "/dev/fuse is missing";
  EXPECT_TRUE(check.ok) << check.hint;
  EXPECT_EQ(check.hint, "");
}

TEST_F(DriveTest, AMountPointThatCannotBeMadeIsSaid) {
  if (!base::exists("/dev/fuse")) GTEST_SKIP() << "/dev/fuse is missing: the driver check fails first";
  // The cache folder is a file: nothing can be made inside it.
  ASSERT_TRUE(base::writeFile(temp_.file("cache"), "not a folder"));
  auto app = connected();
  driveOf(*app).mountDrive("/proj");
  const std::string msg = driveOf(*app).driveMsg();
  EXPECT_TRUE(msg.starts_with("Could not start the drive: ")) << msg;
  EXPECT_NE(msg.find(temp_.file("cache")), std::string::npos) << msg;
  EXPECT_EQ(driveOf(*app).driveMount(), "");
  EXPECT_TRUE(opener_.opened().empty());
}

TEST_F(DriveTest, UnmountingWithNothingMountedClearsTheMessageAndSaysSo) {
  auto app = connected();
  driveOf(*app).mountDrive("");
  ASSERT_NE(driveOf(*app).driveMsg(), "");
  driveOf(*app).unmountDrive();
  EXPECT_EQ(driveOf(*app).driveMsg(), "");
  EXPECT_TRUE(logHas(*app, "network drive unmounted"));
  driveOf(*app).openDrive();
  EXPECT_TRUE(opener_.opened().empty()) << "nothing to open";
}

}  // namespace
}  // namespace viewerapp::testing_support
