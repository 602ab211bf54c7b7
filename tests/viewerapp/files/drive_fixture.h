// Sessions with a real files object and network drive against the fake host's file side on
// loopback: a fresh cache folder (so the mount points are the test's own), a recording opener,
// mount points of its own, commands run by argv with a 10 s limit, and the check that this
// machine lets a FUSE drive be mounted at all (when it does not, the test skips and says why).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "base/process.h"
#include "fakehost/fake_host.h"
#include "platform/fake_opener.h"
#include "support/temp_dir.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/fusefs_host.h"
#include "viewerapp/session/app_fixture.h"

namespace viewerapp::testing_support {

inline constexpr auto kCommandLimit = std::chrono::seconds(10);

struct commandRun {
  bool ran = false;
  int code = -1;
  std::string output;
};

// Runs argv (never a shell) to its end, at most kCommandLimit.
inline commandRun runCommand(const std::vector<std::string>& argv) {
  auto run = base::runCapture(argv, kCommandLimit);
  if (!run) return {false, -1, run.error().text()};
  return {true, run->status.code, run->output};
}

// A host that answers nothing: every call fails.
class noHost final : public fsxCalls {
 public:
  base::Result<wire::Msg> fsxCall(wire::Msg) override { return base::fail("no host"); }
};

// "" when a FUSE drive can be mounted here, else why not (asked once per process: /dev/fuse, then
// a real mount of a drive that answers nothing).
inline std::string whyNoKernelMount() {
  static const std::string reason = [] {
    struct stat info {};
    if (::stat("/dev/fuse", &info) != 0) return std::string("/dev/fuse is missing");
    testsupport::TempDir temp;
    const std::string folder = temp.file("probe");
    if (!base::makeDirs(folder)) return std::string("cannot make a folder to mount on");
    auto fs = std::make_shared<driveFS>(std::make_shared<noHost>(), "/", base::systemClock());
    auto host = fuseHost::mount(fs, folder, {});
    if (!host) return "the kernel refused a FUSE mount: " + host.error().text();
    std::thread loop([&] { (*host)->loop(); });
    // One look at the folder waits for the kernel's first message to be served: a drive unmounted
    // before that leaves libfuse's state unfreed (a leak report at the end of the program).
    struct stat root {};
    (void)::stat(folder.c_str(), &root);
    auto unmounted = fuseUnmount(folder, {});
    loop.join();
    if (!unmounted) return "a FUSE mount could not be unmounted: " + unmounted.error().text();
    return std::string();
  }();
  return reason;
}

#define ZVN_REQUIRE_KERNEL_MOUNT()                                                                 \
  do {                                                                                             \
    if (const std::string why = whyNoKernelMount(); !why.empty()) GTEST_SKIP() << why;             \
  } while (0)

class DriveTest : public SessionTest {
 protected:
  DriveTest() {
    base::makeDirs(share_);
    fakehost::Options options;
    options.files.root = share_;
    auto started = fakehost::FakeHost::start(options);
    EXPECT_TRUE(started) << started.error().text();
    if (started) host_ = std::move(*started);
  }
  ~DriveTest() override {
    // Every app is stopped (its drive unmounted) before the host goes; a mount left over by a
    // failing test is detached so the next one starts clean.
    for (auto& app : apps_) filesOf(*app).drive().stopDrive();
    for (const auto& entry : mountTable())
      if (entry.point.starts_with(temp_.path() + "/")) base::runCapture({"fusermount", "-u", "-z", entry.point}, kCommandLimit);
  }

  driveOptions driveOpts() {
    return driveOptions{.opener = &opener_, .mountpoints = &mountpoints_, .sweepAtStart = false};
  }
  AppServices withDrive(driveOptions drive) {
    AppServices out = services();
    out.makeFiles = [this, drive](App& app) {
      return std::make_unique<Files>(app, filesOptions{.fsxGate = &gate_, .drive = drive, .saver = &testXferSaver()});
    };
    return out;
  }
  static Files& filesOf(App& app) { return static_cast<Files&>(app.files()); }
  static driveServer& driveOf(App& app) { return filesOf(app).drive(); }

  // A session connected to the fake host, with the real files object.
  std::shared_ptr<App> connected(std::optional<driveOptions> drive = std::nullopt) {
    auto app = makeApp("127.0.0.1", host_->port(), withDrive(drive.value_or(driveOpts())));
    app->connect();
    EXPECT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
    return app;
  }

  // Host paths (POSIX: "/" is the shared folder) and where they lie here.
  std::string disk(const std::string& hostPath) { return share_ + hostPath; }
  void put(const std::string& hostPath, std::string_view bytes) {
    ASSERT_TRUE(base::makeDirs(base::dirName(disk(hostPath))));
    ASSERT_TRUE(base::writeFile(disk(hostPath), bytes, 0644));
  }
  std::optional<std::string> read(const std::string& path) {
    auto bytes = base::readFile(path);
    if (!bytes) return std::nullopt;
    return *bytes;
  }
  static bool mountedAt(const std::string& folder) {
    for (const auto& entry : mountTable())
      if (entry.point == folder && entry.type == kDriveMountType) return true;
    return false;
  }

  testsupport::ScopedEnv cacheHome_{"XDG_CACHE_HOME", temp_.file("cache")};
  std::string share_ = temp_.file("share");
  std::unique_ptr<fakehost::FakeHost> host_;
  platform::FakeOpener opener_;
  driveMountpoints mountpoints_;
  fsxLogGate gate_;
};

}  // namespace viewerapp::testing_support
