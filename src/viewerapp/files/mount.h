// The drive's mount points and the kernel's side of mounting: where the mount points lie, how a
// folder is made ready for a mount, how a drive is unmounted, and the start-up sweep of drives
// whose viewer is gone.
//
// Mount points: "drive" in a private folder "ZVN" (0700, ours, never a link) in the user cache
// folder ($XDG_CACHE_HOME, else ~/.cache), else in $TMPDIR, else in "/tmp". All tabs share it;
// while one tab's drive holds "drive", the next tab takes "drive-<n>" with the smallest free
// n ≥ 2 (driveMountpoints, one per process).
// Unmounting is fusermount's, started by argv (never a shell) with a time limit: "-u", and when
// the drive is in use "-u -z" (detached now, gone once its last file is closed). Never a forced
// unmount.
// Clearing a folder deletes what a previous mount left in it without following a link and
// without crossing onto another file system; a folder that is, or holds, a mount point is left
// alone.
//
// Threads: any. driveMountpoints' mutex is a leaf. Everything else is plain functions that block
// on the file system or on fusermount.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "viewerapp/files/timings.h"

namespace viewerapp {

// A folder that is, or holds, a mount point (left alone).
extern const base::Error kStillMounted;  // "drive: a drive is still mounted there"

// Mount points per process beyond "drive" ("drive-2" ... "drive-64").
inline constexpr int kMaxDriveMountpoints = 64;

// The folder that holds the mount points (not made here).
std::string driveRootFolder();
// Makes it (its parents 0755, itself 0700) and checks it is ours and not a link.
base::Result<std::string> prepareDriveRoot();

struct mountEntry {
  std::string point;  // unescaped
  std::string type;   // "ext4", "fuse.zvn", ...
  bool operator==(const mountEntry&) const = default;
};
// The lines of a /proc/<pid>/mountinfo text (a line that does not parse is passed over).
std::vector<mountEntry> parseMountInfo(std::string_view text);
// This process's mount table; empty when it cannot be read.
std::vector<mountEntry> mountTable();
// Whether `folder` or anything below it is a mount point.
bool mountedAtOrBelow(const std::vector<mountEntry>& table, std::string_view folder);

// Makes `folder` an empty folder of mode 0755 for a mount: what a previous mount left in it is
// deleted (no link followed, no other file system entered), a link or file in its place is
// removed. kStillMounted when it is, or holds, a mount point (nothing is touched then).
base::Status clearMountpoint(const std::string& folder);

struct unmountOptions {
  std::string fusermount = "fusermount";
  base::Duration limit = kDriveUnmountLimit;
};
enum class Unmounted { Now, Lazily };
// "fusermount -u <folder>"; when the drive is busy, "fusermount -u -z <folder>" (Lazily: the
// drive's server goes on serving the files still open).
base::Result<Unmounted> fuseUnmount(const std::string& folder, const unmountOptions& options);

// Unmounts (lazily) every "fuse.zvn" mount in `root` whose server is gone (stat answers
// ENOTCONN); a live mount of another viewer is left alone. The folders unmounted.
std::vector<std::string> sweepStaleDrives(const std::string& root, const unmountOptions& options);

// The mount points in use by this process's drives.
class driveMountpoints {
 public:
  // The first of root + "/drive", "/drive-2", ... not held by a drive of this process, now held;
  // an error when all are.
  base::Result<std::string> reserve(const std::string& root);
  void release(const std::string& path);
  static driveMountpoints& process();

 private:
  std::mutex mu_;
  std::set<std::string> held_;  // (mu_)
};

}  // namespace viewerapp
