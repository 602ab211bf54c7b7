// driveServer: the session's network drive — the folder open in the remote pane mounted as a
// local disk (driveFS served through libfuse, fusefs_host.h), so any program of this computer can
// open, save, create, rename and delete files on the remote machine. One per session, held by
// the files object; the Drive tab's buttons run its operations on tasks of their own.
//
//   drive.mountDrive("C:\\Work");     // driver check, mount, and 600 ms later the file manager
//   drive.driveMount();               // ".../ZVN/drive" while mounted, "" otherwise
//   drive.unmountDrive();             // unmounted; "network drive unmounted" in the session log
//
// Life of a drive: not mounted → (mountDrive) mounted: the mount task is in libfuse's loop and
// driveMount() gives the mount point → (unmountDrive, disconnect, refusal, another target, a new
// mount) unmounted, driveMsg() cleared; or a mount that fails: the mount point is forgotten and
// driveMsg() says what to do. A link that drops leaves the drive mounted: its calls fail with EIO
// until the session is connected again, then go over the new link.
//
// Threads: the operations run on any task; the mount task (one thread per mount) blocks in the
// loop for the drive's life, and libfuse's threads make the calls. Background work reaches the
// session only through a weak reference, so a drive outliving its session's last owner does
// nothing to it. Locks: `mu_` guards the mounted task and the mount point (the folder served is
// the task's driveFS's own); it is held for the whole of startDrive (which unmounts the previous
// drive) and for short reads, never while a loop runs. `msgMu_` (driveMsg) and each task's own
// lock are leaves. Neither is held while App's lock is taken, a line is logged or a redraw is
// asked for.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/opener.h"
#include "viewerapp/files/fusefs.h"
#include "viewerapp/files/mount.h"
#include "viewerapp/files/timings.h"

namespace viewerapp {

class App;
class fsxClient;

inline constexpr std::string_view kDriveNoFolder = "Open a remote folder first, then mount it as a drive.";
inline constexpr std::string_view kDriveStartFailed = "Could not start the drive: ";
inline constexpr std::string_view kDriveMountFailed =
    "The drive driver is installed but the mount failed.\n"
    "Unmount any leftover drive, then reconnect and try again.\n"
    "If you just installed the driver, reboot once so it loads.";
inline constexpr std::string_view kDriveGuidance =
    "No FUSE driver found — the network drive needs one.\n"
    "Install the Debian packages libfuse2 and fuse or fuse3 (fusermount, libfuse.so.2),\n"
    "check that /dev/fuse exists, then reconnect and mount again.";
inline constexpr std::string_view kDriveMissingLog = "network drive: driver missing —";
inline constexpr std::string_view kDriveUnmounted = "network drive unmounted";

struct driveOptions {
  platform::Opener* opener = nullptr;  // platform::XdgOpener::process()
  // What the driver check looks for.
  std::string devFuse = "/dev/fuse";
  std::string library = "libfuse.so.2";
  std::string fusermount = "fusermount";  // looked up on PATH unless it holds a "/"
  bool bigWrites = true;
  driveMountpoints* mountpoints = nullptr;  // driveMountpoints::process()
  // The sweep of stale drives, once per process in the background.
  bool sweepAtStart = true;
};

struct driverCheck {
  bool ok = false;
  std::string hint;  // the guidance when not ok, else ""
};

class driveServer {
 public:
  driveServer(App& app, fsxClient& fsx, fileTimings timings, driveOptions options);
  // Unmounts without a word to the session (which is going away) and waits for the mount task,
  // at most fileTimings::driveLoopEndWait (then it ends on its own once its files are closed).
  ~driveServer();
  driveServer(const driveServer&) = delete;
  driveServer& operator=(const driveServer&) = delete;

  // [SECTION] Operations (each blocks its task)
  // The Mount button: the remote pane's folder mounted, then opened after driveOpenDelay.
  void mountDrive(const std::string& folder);
  // Unmounts a drive of this session, prepares the mount point and starts the mount task.
  base::Result<std::string> startDrive(const std::string& folder);
  // Unmounts the drive when one is mounted, forgets its mount point and clears driveMsg.
  void stopDrive();
  // stopDrive, then the session log line "network drive unmounted".
  void unmountDrive();
  // Opens the mount point in the file manager, when mounted.
  void openDrive();
  // The mount point while mounted, else "".
  std::string driveMount();
  // The drive card's message ("" = nothing to say); setting it redraws.
  std::string driveMsg();
  void setDriveMsg(std::string text);
  // Whether a FUSE driver is there: /dev/fuse, libfuse.so.2 and fusermount; else the guidance.
  driverCheck driveDriverCheck();
  // The mount point for a new drive, made empty and ready.
  base::Result<std::string> driveMountpoint();

 private:
  struct mountTask;
  // The mount task's body and its end (runs on its own thread).
  static void runTask(std::shared_ptr<mountTask> task, std::weak_ptr<App> app, driveServer* server);
  void taskEnded(const std::shared_ptr<mountTask>& task, bool mounted);
  // Unmounts the task's folder once its mount attempt has settled; the error is quiet-logged
  // when `say`.
  void unmountTask(mountTask& task, bool say);
  // Joins the tasks whose loop has ended (all of them, waiting up to driveLoopEndWait, when
  // `wait`); a task still running after that is left to end on its own.
  void reapEnded(bool wait);
  void quiet(std::string_view line);

  App& app_;
  fsxClient& fsx_;
  const fileTimings timings_;
  const driveOptions options_;
  platform::Opener& opener_;
  driveMountpoints& mountpoints_;

  std::mutex mu_;
  std::shared_ptr<mountTask> host_;                // (mu_) the mounted drive's task, none when unmounted
  std::string mountpoint_;                         // (mu_)
  std::vector<std::shared_ptr<mountTask>> ended_;  // (mu_) unmounted, thread not yet joined

  std::mutex msgMu_;
  std::string msg_;  // (msgMu_)
};

}  // namespace viewerapp
