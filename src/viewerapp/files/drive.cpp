// driveServer: mounting, the mount task, unmounting, opening and the driver check.
#include "viewerapp/files/drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/task.h"
#include "dbg/quiet.h"
#include "dbg/redact.h"
#include "viewerapp/files/fsx.h"
#include "viewerapp/files/fusefs_host.h"
#include "viewerapp/session/app.h"

namespace viewerapp {

// One mount: its file system, its thread and how far it has come.
struct driveServer::mountTask {
  std::shared_ptr<driveFS> fs;
  std::string mountpoint;
  fuseHostOptions hostOptions;
  std::thread thread;  // the server's: started, joined or let go by it alone

  enum class Phase { Starting, Mounted, Failed, Ended };
  std::mutex mu;  // a leaf
  std::condition_variable changed;
  Phase phase = Phase::Starting;  // (mu)
  // Unmounted at once by the drive: its loop is ending, and joining it cannot hang.
  std::atomic<bool> unmountedNow{false};

  void enter(Phase next) {
    {
      std::lock_guard lock(mu);
      phase = next;
    }
    changed.notify_all();
  }
  // Waits at most `limit` (real time: the kernel's and fusermount's) for a phase that is not
  // `from`; the phase then.
  Phase awaitLeaving(Phase from, base::Duration limit) {
    std::unique_lock lock(mu);
    changed.wait_for(lock, limit, [&] { return phase != from; });
    return phase;
  }
  Phase awaitEnd(base::Duration limit) {
    std::unique_lock lock(mu);
    changed.wait_for(lock, limit, [&] { return phase == Phase::Ended; });
    return phase;
  }
};

namespace {

// Set on the threads that have made a drive's remote calls: libfuse's workers. One of them may
// hold the session's last reference and so run its destructor, which must then not wait for the
// loop that waits for that very thread.
thread_local bool tDriveWorker = false;

// The drive's remote file calls, made over the session's while it lives: a callback that comes
// after the session's last owner let go gets "not connected" (EIO) and touches nothing.
class sessionCalls final : public fsxCalls {
 public:
  sessionCalls(std::weak_ptr<App> session, fsxClient& fsx) : session_(std::move(session)), fsx_(fsx) {}
  base::Result<wire::Msg> fsxCall(wire::Msg request) override {
    tDriveWorker = true;
    auto alive = session_.lock();
    if (!alive) return base::fail(kFsxNotConnected);
    return fsx_.fsxCall(std::move(request));
  }

 private:
  std::weak_ptr<App> session_;
  fsxClient& fsx_;  // the session's: used only while the session is held
};

// Whether a program is there to be started: a path with a "/" as it is, else on PATH.
bool programFound(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  for (int i = 0; i < 256 && !rest.empty(); ++i) {
    const size_t colon = std::min(rest.find(':'), rest.size());
    const std::string folder(rest.substr(0, colon));
    rest.remove_prefix(std::min(colon + 1, rest.size()));
    if (folder.empty()) continue;
    const std::string candidate = base::joinPath(folder, program);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

// Once per process, in the background: the drives of viewers that are gone are unmounted.
void sweepOnce(const std::string& fusermount, base::Duration limit) {
  static std::once_flag once;
  std::call_once(once, [&] {
    unmountOptions options{fusermount, limit};
    auto started = base::go("drive-sweep", [options] {
      const std::string root = driveRootFolder();
      for (const std::string& swept : sweepStaleDrives(root, options))
        dbg::Quiet("drive: unmounted %s, a drive whose viewer is gone", dbg::Redact(swept));
    });
    if (!started) dbg::Quiet("drive: the sweep of stale drives did not start: %v", started.error());
  });
}

}  // namespace

driveServer::driveServer(App& app, fsxClient& fsx, fileTimings timings, driveOptions options)
    : app_(app),
      fsx_(fsx),
      timings_(timings),
      options_(std::move(options)),
      opener_(options_.opener != nullptr ? *options_.opener : platform::XdgOpener::process()),
      mountpoints_(options_.mountpoints != nullptr ? *options_.mountpoints : driveMountpoints::process()) {
  if (options_.sweepAtStart) sweepOnce(options_.fusermount, timings_.driveUnmountLimit);
}

driveServer::~driveServer() {
  std::shared_ptr<mountTask> task;
  {
    std::lock_guard lock(mu_);
    task = std::move(host_);
    host_.reset();
    if (task) ended_.push_back(task);
  }
  if (task) {
    unmountTask(*task, false);
    mountpoints_.release(task->mountpoint);
  }
  reapEnded(true);
}

void driveServer::quiet(std::string_view line) { app_.quietf("%s", line); }

// [SECTION] Messages and state

std::string driveServer::driveMsg() {
  std::lock_guard lock(msgMu_);
  return msg_;
}

void driveServer::setDriveMsg(std::string text) {
  {
    std::lock_guard lock(msgMu_);
    msg_ = std::move(text);
  }
  app_.invalidate();
}

std::string driveServer::driveMount() {
  std::lock_guard lock(mu_);
  return mountpoint_;
}

driverCheck driveServer::driveDriverCheck() {
  struct stat info {};
  const bool device = ::stat(options_.devFuse.c_str(), &info) == 0;
  const bool library = device && static_cast<bool>(loadFuse(options_.library));
  if (device && library && programFound(options_.fusermount)) return {true, ""};
  return {false, std::string(kDriveGuidance)};
}

// [SECTION] Mounting

void driveServer::mountDrive(const std::string& folder) {
  if (folder.empty()) return setDriveMsg(std::string(kDriveNoFolder));
  const driverCheck check = driveDriverCheck();
  if (!check.ok) {
    setDriveMsg(check.hint);
    // The session log keeps one line per entry (a line break inside one is blanked): the heading,
    // then each line of the guidance.
    app_.logf("%s", kDriveMissingLog);
    std::string_view rest = check.hint;
    for (int i = 0; i < 16 && !rest.empty(); ++i) {
      const size_t end = std::min(rest.find('\n'), rest.size());
      app_.logf("%s", rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return;
  }
  setDriveMsg("");
  auto started = startDrive(folder);
  reapEnded(false);
  if (!started) return setDriveMsg(std::string(kDriveStartFailed) + started.error().text());
  app_.clock().sleepFor(timings_.driveOpenDelay);
  if (!driveMount().empty()) openDrive();
}

base::Result<std::string> driveServer::driveMountpoint() {
  ZVN_TRY(const std::string root, prepareDriveRoot());
  ZVN_TRY(const std::string mountpoint, mountpoints_.reserve(root));
  auto cleared = clearMountpoint(mountpoint);
  if (!cleared && !cleared.error().is(kStillMounted)) {
    mountpoints_.release(mountpoint);
    return base::fail(cleared.error());
  }
  // A folder still mounted (another viewer's drive, a lost one) is left alone: the mount then
  // fails and says so.
  if (!cleared) quiet(base::format("drive: %s is still mounted; left alone", dbg::Redact(mountpoint)));
  return mountpoint;
}

base::Result<std::string> driveServer::startDrive(const std::string& folder) {
  std::lock_guard lock(mu_);
  if (host_) {
    unmountTask(*host_, true);
    mountpoints_.release(host_->mountpoint);
    ended_.push_back(std::move(host_));
    host_.reset();
    mountpoint_.clear();
  }
  ZVN_TRY(const std::string mountpoint, driveMountpoint());

  auto task = std::make_shared<mountTask>();
  driveLog log = [session = app_.weak_from_this()](const std::string& line) {
    if (auto alive = session.lock()) alive->logf("%s", line);
  };
  task->fs = std::make_shared<driveFS>(std::make_shared<sessionCalls>(app_.weak_from_this(), fsx_), folder,
                                       app_.clock(), timings_, std::move(log));
  task->mountpoint = mountpoint;
  task->hostOptions = fuseHostOptions{.library = options_.library, .bigWrites = options_.bigWrites};
  try {
    task->thread = std::thread(runTask, task, app_.weak_from_this(), this);
  } catch (const std::system_error& error) {
    mountpoints_.release(mountpoint);
    return base::fail(base::format("drive: the mount task did not start: %s", error.what()));
  }
  host_ = task;
  mountpoint_ = mountpoint;
  return mountpoint;
}

void driveServer::runTask(std::shared_ptr<mountTask> task, std::weak_ptr<App> app, driveServer* server) {
  base::Result<std::unique_ptr<fuseHost>> host = base::fail(kStillMounted);
  if (!mountedAtOrBelow(mountTable(), task->mountpoint)) host = fuseHost::mount(task->fs, task->mountpoint, task->hostOptions);
  const bool mounted = static_cast<bool>(host);
  task->enter(mounted ? mountTask::Phase::Mounted : mountTask::Phase::Failed);
  if (mounted) {
    (*host)->loop();
    host->reset();
  } else if (auto alive = app.lock()) {
    alive->quietf("drive: mount of %s failed: %s", dbg::Redact(task->mountpoint), dbg::Redact(host.error().text()));
  }
  task->enter(mountTask::Phase::Ended);
  // The session and its drive live as long as this holds the session.
  if (auto alive = app.lock()) server->taskEnded(task, mounted);
}

void driveServer::taskEnded(const std::shared_ptr<mountTask>& task, bool mounted) {
  {
    std::lock_guard lock(mu_);
    if (host_ != task) return;  // unmounted by the drive, or a newer mount has the drive now
    host_.reset();
    mountpoint_.clear();
    ended_.push_back(task);
  }
  mountpoints_.release(task->mountpoint);
  if (mounted) {
    quiet(base::format("drive: %s was unmounted from outside", dbg::Redact(task->mountpoint)));
    setDriveMsg("");
    return;
  }
  const driverCheck check = driveDriverCheck();
  setDriveMsg(check.ok ? std::string(kDriveMountFailed) : check.hint);
}

// [SECTION] Unmounting

void driveServer::unmountTask(mountTask& task, bool say) {
  // A mount still starting settles first: an unmount before it would leave it mounted.
  if (task.awaitLeaving(mountTask::Phase::Starting, timings_.driveUnmountLimit) != mountTask::Phase::Mounted) return;
  auto done = fuseUnmount(task.mountpoint, unmountOptions{options_.fusermount, timings_.driveUnmountLimit});
  if (done && *done == Unmounted::Now) task.unmountedNow.store(true);
  if (!done && say) quiet(base::format("drive: unmount of %s: %s", dbg::Redact(task.mountpoint), dbg::Redact(done.error().text())));
}

void driveServer::stopDrive() {
  std::shared_ptr<mountTask> task;
  {
    std::lock_guard lock(mu_);
    task = std::move(host_);
    host_.reset();
    mountpoint_.clear();
    if (task) ended_.push_back(task);
  }
  if (task) {
    unmountTask(*task, true);
    mountpoints_.release(task->mountpoint);
  }
  setDriveMsg("");
  reapEnded(false);
}

void driveServer::unmountDrive() {
  stopDrive();
  app_.logf("%s", kDriveUnmounted);
}

void driveServer::reapEnded(bool wait) {
  std::vector<std::shared_ptr<mountTask>> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(ended_);
  }
  std::vector<std::shared_ptr<mountTask>> running;
  for (auto& task : tasks) {
    // A drive unmounted at once ends its loop for sure (however slowly a loaded machine winds
    // libfuse's threads down): joined. One detached lazily, or not unmounted, gets a bounded wait.
    const bool certain = wait && task->unmountedNow.load() && !tDriveWorker;
    const auto phase = certain ? mountTask::Phase::Ended
                               : task->awaitEnd(wait ? timings_.driveLoopEndWait : base::Duration::zero());
    if (phase == mountTask::Phase::Ended) {
      if (!task->thread.joinable()) continue;
      if (task->thread.get_id() == std::this_thread::get_id()) task->thread.detach();  // its own end
      else task->thread.join();
      continue;
    }
    if (wait) {
      // A lazily detached drive whose files are still open: its loop ends when they are closed,
      // and the thread holds all it uses.
      if (task->thread.joinable()) task->thread.detach();
      continue;
    }
    running.push_back(task);
  }
  if (running.empty()) return;
  std::lock_guard lock(mu_);
  for (auto& task : running) ended_.push_back(std::move(task));
}

// [SECTION] Opening

void driveServer::openDrive() {
  const std::string mountpoint = driveMount();
  if (mountpoint.empty()) return;
  auto opened = opener_.openPath(mountpoint);
  if (!opened) quiet(base::format("drive: open %s: %s", dbg::Redact(mountpoint), dbg::Redact(opened.error().text())));
}

}  // namespace viewerapp
