// The network drive mounted for real: a session connected to the fake host, its remote folder
// mounted through the kernel, and the ordinary commands of this machine run on it by argv; what
// they did is checked in the host's shared folder.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "drive_fixture.h"
#include "support/test_programs.h"

namespace viewerapp::testing_support {
namespace {

using namespace std::chrono_literals;

// Helpers shared by the tests below. The base class has already started the fake host by the time
// SetUp runs, and its destructor still cleans up after a skipped test.
class DriveMountTest : public DriveTest {
 protected:
  // GTEST_SKIP returns from the function it stands in and marks the test skipped, so doing it in
  // SetUp keeps the test body from running at all.
  void SetUp() override { ZVN_REQUIRE_KERNEL_MOUNT(); }

  // A connected session with "/proj" of the host mounted; the mount point.
  std::string mounted(std::shared_ptr<App>& app, std::string folder = "/proj") {
    // The session goes out through the parameter because the caller goes on using it to reach the
    // drive; the return value is just the path.
    app = connected();
    // The folder has to exist on the host before it is mounted. After an earlier put() into it
    // this changes nothing.
    base::makeDirs(disk(folder));
    driveOf(*app).mountDrive(folder);
    // Read straight after mountDrive, with no polling, so the mount must be finished or have
    // failed by then. A fatal ASSERT cannot stand in a function that returns a string, so callers
    // check for an empty path themselves.
    const std::string at = driveOf(*app).driveMount();
    EXPECT_FALSE(at.empty()) << driveOf(*app).driveMsg();
    EXPECT_TRUE(mountedAt(at)) << at;
    return at;
  }
  // A program that could not be run has ran == false, code -1 and the error text as its output, so
  // one message covers that case and a non-zero exit.
  void expectRuns(const std::vector<std::string>& argv) {
    const commandRun run = runCommand(argv);
    EXPECT_TRUE(run.ran && run.code == 0) << ::testing::PrintToString(argv) << ": " << run.code << " " << run.output;
  }
};

TEST_F(DriveMountTest, CommandsOnTheDriveChangeTheRemoteFolder) {
  std::shared_ptr<App> app;
  put("/proj/notes.txt", "hello from the host\n");
  put("/proj/docs/inner/deep.txt", "deep");
  const std::string mp = mounted(app);
  ASSERT_FALSE(mp.empty());
  // The fixture points XDG_CACHE_HOME at the test's temp folder and has mount points of its own,
  // so the first name, "drive", is free.
  EXPECT_EQ(mp, temp_.file("cache/ZVN/drive"));
  EXPECT_EQ(opener_.opened(), (std::vector<std::string>{mp})) << "opened in the file manager after the mount";
  EXPECT_EQ(driveOf(*app).driveMsg(), "");

  const commandRun listing = runCommand({"ls", "-l", mp});
  ASSERT_EQ(listing.code, 0) << listing.output;
  // The text put() wrote is 19 characters and a newline, hence size 20. The owner is expected to
  // be root whoever runs the test, and the mode is the 0644 that put() gave the file.
  EXPECT_NE(listing.output.find("-rw-r--r-- 1 root root 20 "), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("notes.txt"), std::string::npos);
  EXPECT_NE(listing.output.find("drwxr-xr-x 2 root root"), std::string::npos) << listing.output;

  const commandRun cat = runCommand({"cat", mp + "/notes.txt"});
  EXPECT_EQ(cat.output, "hello from the host\n");

  // Blocks of 7 bytes turn dd's own command line into several small writes at growing offsets. The
  // content depends on the temp path, so the check is just that the file exists.
  expectRuns({"dd", "if=/proc/self/cmdline", "of=" + mp + "/written.bin", "bs=7", "status=none"});
  EXPECT_TRUE(read(disk("/proj/written.bin")).has_value());
  expectRuns({"mv", mp + "/notes.txt", mp + "/renamed.txt"});
  EXPECT_EQ(read(disk("/proj/renamed.txt")), "hello from the host\n");
  EXPECT_FALSE(base::exists(disk("/proj/notes.txt")));
  expectRuns({"rm", mp + "/renamed.txt"});
  EXPECT_FALSE(base::exists(disk("/proj/renamed.txt")));
  expectRuns({"mkdir", mp + "/made"});
  EXPECT_TRUE(base::isDirectory(disk("/proj/made")));
  expectRuns({"rmdir", mp + "/made"});
  EXPECT_FALSE(base::exists(disk("/proj/made")));

  const commandRun volume = runCommand({"stat", "-f", "-c", "%T %S %l", mp});
  EXPECT_EQ(volume.code, 0) << volume.output;
  // %S is the block size and %l the longest file name; the type printed first by %T is left out of
  // the comparison.
  EXPECT_NE(volume.output.find("4096 255"), std::string::npos) << volume.output;

  // A small tree in and out.
  const std::string local = temp_.file("local");
  base::makeDirs(local + "/tree/sub");
  base::writeFile(local + "/tree/a.txt", "alpha");
  // Larger than one write call can carry: at 128 KiB a call, 300,000 bytes take two full calls and
  // a third of 37,856 bytes, so the pieces must land at the right offsets.
  base::writeFile(local + "/tree/sub/b.txt", std::string(300'000, 'b'));
  expectRuns({"cp", "-r", local + "/tree", mp + "/tree"});
  EXPECT_EQ(read(disk("/proj/tree/a.txt")), "alpha");
  EXPECT_EQ(read(disk("/proj/tree/sub/b.txt")), std::string(300'000, 'b'));
  expectRuns({"cp", "-r", mp + "/docs", local + "/docs-copy"});
  EXPECT_EQ(read(local + "/docs-copy/inner/deep.txt"), "deep");

  // Unmounting this way leaves a line in the log, checked below; a disconnect also unmounts but
  // must not write it.
  driveOf(*app).unmountDrive();
  EXPECT_FALSE(mountedAt(mp));
  EXPECT_EQ(driveOf(*app).driveMount(), "");
  EXPECT_TRUE(logHas(*app, "network drive unmounted"));
}

TEST_F(DriveMountTest, AMegabyteWriteArrivesInAtMostEightCalls) {
  std::shared_ptr<App> app;
  const std::string mp = mounted(app);
  ASSERT_FALSE(mp.empty());
  // Drops what connecting and mounting cost, so the counts below belong to dd alone.
  host_->files()->resetCalls();
  expectRuns({"dd", "if=/dev/zero", "of=" + mp + "/big.bin", "bs=1M", "count=1", "status=none"});
  EXPECT_EQ(read(disk("/proj/big.bin")), std::string(1 << 20, '\0'));
  // Without a lower bound, a count of zero would satisfy the limit below.
  EXPECT_GE(host_->files()->calls("fsx-write"), 1);
  // 1,048,576 bytes / 131,072 per call = 8, so the limit has no slack: splitting into 4 KiB pages
  // would take 256 calls.
  EXPECT_LE(host_->files()->calls("fsx-write"), 8) << "big_writes: 128 KiB per call";
}

// Each write is answered by the host before write() returns: one the host refuses, or answers
// with nothing written, fails that very write() with EIO (a program that never checks close()
// still hears of it), and a close or fsync after it has nothing left to report and makes no
// call.
TEST_F(DriveMountTest, AWriteTheHostDoesNotTakeFailsThatWriteAndNothingIsLeftPending) {
  std::shared_ptr<App> app;
  const std::string mp = mounted(app);
  ASSERT_FALSE(mp.empty());
  struct Case {
    const char* what;
    fakehost::FileFaults faults;
  };
  fakehost::FileFaults refused;
  refused.calls.errors["fsx-write"] = "There is not enough space on the disk.";
  fakehost::FileFaults nothingWritten;
  nothingWritten.calls.writeCount = 0;
  const std::string bytes(64 * 1024, 'w');
  for (const Case& c : {Case{"refused", refused}, Case{"n = 0", nothingWritten}}) {
    SCOPED_TRACE(c.what);
    // The second round starts with the first round's faults still set; they are cleared so that
    // creating and truncating the file is not disturbed, and set again once it is open.
    host_->files()->setFaults({});
    const int fd = ::open((mp + "/refused.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    host_->files()->setFaults(c.faults);
    host_->files()->resetCalls();
    // A stale errno from an earlier call could otherwise pass for the EIO expected here.
    errno = 0;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), -1);
    EXPECT_EQ(errno, EIO);
    // Shows that the failure came from asking the host and was not made up on this side.
    EXPECT_GE(host_->files()->calls("fsx-write"), 1);
    // Counting starts afresh after the failed write, so the zero below covers fsync and close and
    // not the write itself.
    host_->files()->resetCalls();
    EXPECT_EQ(::fsync(fd), 0) << std::strerror(errno);
    EXPECT_EQ(::close(fd), 0) << std::strerror(errno);
    EXPECT_EQ(host_->files()->callsStartingWith("fsx-"), 0) << "flush, fsync and release make no call";
    // An empty string means the file is there with no bytes, as the open left it; a missing file
    // would read as nullopt and fail the comparison.
    EXPECT_EQ(read(disk("/proj/refused.bin")), "");
  }
  host_->files()->setFaults({});

  // A written file is on the host when write() returns, before any close.
  const int fd = ::open((mp + "/taken.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Read from the host's folder directly, not through the mount, so the kernel's page cache cannot
  // supply the answer.
  EXPECT_EQ(read(disk("/proj/taken.bin")), bytes);
  ::close(fd);
}

// A read across the end of a file returns what the file holds: 128 KiB asked of a 10-byte file
// gives 10 bytes.
TEST_F(DriveMountTest, AReadAcrossTheEndOfAFileReturnsWhatItHolds) {
  std::shared_ptr<App> app;
  put("/proj/ten.txt", "0123456789");
  const std::string mp = mounted(app);
  ASSERT_FALSE(mp.empty());
  const int fd = ::open((mp + "/ten.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::vector<char> buffer(128 * 1024);
  EXPECT_EQ(::pread(fd, buffer.data(), buffer.size(), 0), 10);
  EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
  // Offset 4 in a 10-byte file leaves 6 bytes. The rest of the buffer still holds the first read's
  // data, so the next check looks at 6 characters.
  EXPECT_EQ(::pread(fd, buffer.data(), buffer.size(), 4), 6);
  EXPECT_EQ(std::string(buffer.data(), 6), "456789");
  ::close(fd);
}

TEST_F(DriveMountTest, AGoneHostFailsQuicklyAndTheSameDriveWorksAfterReconnect) {
  std::shared_ptr<App> app;
  put("/proj/before.txt", "1");
  put("/proj/later.txt", "22");
  const std::string mp = mounted(app);
  ASSERT_FALSE(mp.empty());

  host_->closeAllSilently();
  ASSERT_TRUE(eventually([&] { return app->state() != kStateConnected; })) << "the session notices";
  const auto start = std::chrono::steady_clock::now();
  struct stat info {};
  // Nothing has touched this file through the mount yet, so its attributes cannot come from an
  // earlier lookup and the host has to be asked.
  const int result = ::stat((mp + "/later.txt").c_str(), &info);
  // Saved at once, because the calls that follow may change errno.
  const int error = errno;
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EIO);
  EXPECT_LT(took, 500ms);
  EXPECT_TRUE(mountedAt(mp)) << "a drop leaves the drive mounted";

  // The test never calls connect() again: the session has to come back by itself.
  ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; }, 20s)) << "reconnected";
  // Retried, so the drive may take a moment after the state changes. The call that succeeds fills
  // info, and the 2 below is the length of "22".
  EXPECT_TRUE(eventually([&] { return ::stat((mp + "/later.txt").c_str(), &info) == 0; }, 5s));
  EXPECT_EQ(info.st_size, 2);
  EXPECT_EQ(driveOf(*app).driveMount(), mp) << "the same mount";
}

TEST_F(DriveMountTest, TwoTabsMountAtOnce) {
  std::shared_ptr<App> first;
  std::shared_ptr<App> second;
  put("/proj/one.txt", "1");
  put("/other/two.txt", "2");
  const std::string a = mounted(first);
  // Both sessions use the fixture's one set of mount points, which is how the second learns that
  // "drive" is taken and gets "drive-2".
  const std::string b = mounted(second, "/other");
  EXPECT_EQ(a, temp_.file("cache/ZVN/drive"));
  EXPECT_EQ(b, temp_.file("cache/ZVN/drive-2"));
  EXPECT_EQ(runCommand({"cat", a + "/one.txt"}).output, "1");
  EXPECT_EQ(runCommand({"cat", b + "/two.txt"}).output, "2");

  driveOf(*first).stopDrive();
  EXPECT_FALSE(mountedAt(a));
  EXPECT_EQ(runCommand({"cat", b + "/two.txt"}).output, "2") << "the other tab's drive stays";
  // The first name is free again for the next mount.
  driveOf(*first).mountDrive("/proj");
  EXPECT_EQ(driveOf(*first).driveMount(), a);
}

TEST_F(DriveMountTest, MountingAgainUnmountsFirstAndStopsClearTheMessage) {
  std::shared_ptr<App> app;
  put("/proj/p.txt", "p");
  put("/other/o.txt", "o");
  const std::string mp = mounted(app);
  ASSERT_FALSE(mp.empty());
  driveOf(*app).setDriveMsg("an old message");
  driveOf(*app).mountDrive("/other");
  EXPECT_EQ(driveOf(*app).driveMount(), mp);
  EXPECT_EQ(driveOf(*app).driveMsg(), "") << "a new mount clears the message first";
  size_t mounts = 0;
  // Mounts can be stacked on one folder, and the path would look the same. The mount table has an
  // entry for each, so a covered drive would count as 2.
  for (const auto& entry : mountTable()) mounts += entry.point == mp ? 1 : 0;
  EXPECT_EQ(mounts, 1u) << "the first drive was unmounted, not covered";
  EXPECT_EQ(runCommand({"ls", mp}).output, "o.txt\n");

  driveOf(*app).setDriveMsg("something");
  app->disconnect();
  EXPECT_FALSE(mountedAt(mp)) << "a disconnect unmounts";
  EXPECT_EQ(driveOf(*app).driveMsg(), "");
  // Covers both unmounts above: the one made by mounting again and the one made by the disconnect.
  EXPECT_FALSE(logHas(*app, "network drive unmounted")) << "only the Unmount button says so";
}

TEST_F(DriveMountTest, ABusyDriveIsDetachedAtOnce) {
  std::shared_ptr<App> app;
  put("/proj/held.txt", "held");
  const std::string mp = mounted(app);
  ASSERT_FALSE(mp.empty());
  // An open file makes an ordinary unmount fail as busy, which forces the drive to be detached
  // instead.
  const int held = ::open((mp + "/held.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const auto start = std::chrono::steady_clock::now();
  driveOf(*app).stopDrive();
  // Loose: the window's exit allows 900 ms for every tab, and this is two fusermount runs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_FALSE(mountedAt(mp)) << "detached although a file is open";
  char byte = 0;
  // Nothing was read from the file before, so this byte has to come through the detached drive. A
  // lazy unmount takes the folder away but keeps serving files already open, and the session is
  // still connected.
  EXPECT_EQ(::read(held, &byte, 1), 1) << "the open file still reads until closed";
  ::close(held);
}

TEST_F(DriveMountTest, AFolderStillMountedFailsTheMountWithThreeLines) {
  std::shared_ptr<App> first;
  const std::string mp = mounted(first);
  ASSERT_FALSE(mp.empty());
  // Another viewer (mount points of its own) finds "drive" still mounted.
  driveMountpoints otherViewer;
  driveOptions options = driveOpts();
  // With a separate record of names in use, the second session does not know that "drive" is taken
  // and tries the same folder.
  options.mountpoints = &otherViewer;
  auto second = connected(options);
  driveOf(*second).mountDrive("/proj");
  EXPECT_TRUE(eventually([&] { return driveOf(*second).driveMsg() == kDriveMountFailed; })) << driveOf(*second).driveMsg();
  EXPECT_EQ(driveOf(*second).driveMount(), "");
  EXPECT_TRUE(mountedAt(mp)) << "the other drive is left alone";
  EXPECT_EQ(runCommand({"ls", mp}).code, 0);
}

// A drive served by a process of its own (as another viewer's would be), "mounted" once it is.
std::unique_ptr<base::Process> serveElsewhere(const std::string& folder) {
  // Returns the running server, owned by the caller, or nullptr if it could not be started. A
  // separate process is needed because the test kills one server while its own process goes on.
  base::makeDirs(folder);
  auto server = base::Process::spawn({.argv = {ZVN_DRIVEMOUNT_PROGRAM, folder}});
  EXPECT_TRUE(server) << server.error().text();
  if (!server) return nullptr;
  // Spawning returns before the drive is up, so the program's output is watched for its word that
  // it is.
  EXPECT_TRUE(eventually([&] { return (*server)->output().find("mounted") != std::string::npos; }, 10s))
      << (*server)->output();
  return std::move(*server);
}

TEST_F(DriveMountTest, TheStartUpSweepRemovesADriveWhoseServerWasKilled) {
  auto root = prepareDriveRoot();
  ASSERT_TRUE(root) << root.error().text();
  const std::string lost = *root + "/drive";
  const std::string live = *root + "/drive-2";
  auto killed = serveElsewhere(lost);
  auto alive = serveElsewhere(live);
  ASSERT_TRUE(killed && alive);
  ASSERT_TRUE(killed->kill());
  // The kernel reports a lost connection once the server's end of it is closed, so the process
  // must be gone before the folder is looked at.
  ASSERT_TRUE(killed->wait(10s));
  struct stat info {};
  ASSERT_EQ(::stat(lost.c_str(), &info), -1);
  ASSERT_EQ(errno, ENOTCONN) << "what a crashed viewer leaves";
  // The dead drive still has its entry in the mount table, which is what the sweep has to clear.
  EXPECT_TRUE(mountedAt(lost));

  EXPECT_EQ(sweepStaleDrives(*root, {}), (std::vector<std::string>{lost}));
  EXPECT_FALSE(mountedAt(lost));
  EXPECT_TRUE(mountedAt(live)) << "another viewer's live drive is left alone";
  // The mount table alone would not show a dead server; a stat that succeeds means this one still
  // answers.
  EXPECT_EQ(::stat(live.c_str(), &info), 0);

  // The folder is usable again for this viewer's drive.
  std::shared_ptr<App> app;
  EXPECT_EQ(mounted(app), lost);
  // This drive belongs to no session, so the test unmounts it itself; the server is expected to
  // end because of that.
  ASSERT_TRUE(fuseUnmount(live, {}));
  EXPECT_TRUE(alive->wait(10s)) << "its server ends with the unmount";
}

}  // namespace
}  // namespace viewerapp::testing_support
