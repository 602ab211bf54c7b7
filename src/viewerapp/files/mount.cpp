// The drive's mount points: where they lie, clearing one, unmounting, the sweep of stale drives.
#include "viewerapp/files/mount.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/syserror.h"
#include "viewerapp/files/fusefs_host.h"
#include "viewerapp/files/local_remove.h"

namespace viewerapp {

const base::Error kStillMounted{"drive: a drive is still mounted there"};

namespace {

// Names deleted per folder at most: the bound of the loop, far above what a mount leaves.
constexpr int kMaxClearNames = 100'000;

std::string unescapeMountField(std::string_view field) {
  // The kernel writes space, tab, newline and backslash as a backslash and three octal digits.
  std::string out;
  const auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// The names a folder holds, "." and ".." left out.
base::Result<std::vector<std::string>> namesIn(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return base::fail(base::errnoError(base::format("open %s", folder), errno));
  std::vector<std::string> names;
  for (int i = 0; i < kMaxClearNames; ++i) {
    const struct dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

}  // namespace

// [SECTION] Where

std::string driveRootFolder() {
  if (auto cache = base::userCacheDir()) return base::joinPath(*cache, "ZVN");
  return base::joinPath(base::tempDir(), "ZVN");
}

base::Result<std::string> prepareDriveRoot() {
  const std::string root = driveRootFolder();
  ZVN_TRY_VOID(base::makeDirs(base::dirName(root)));
  ZVN_TRY_VOID(base::ensurePrivateDir(root));
  return root;
}

// [SECTION] The mount table

std::vector<mountEntry> parseMountInfo(std::string_view text) {
  // id parent major:minor root point options [optional fields...] - type source super-options
  std::vector<mountEntry> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::vector<std::string_view> fields = splitSpaces(text.substr(at, end - at));
    at = end + 1;
    if (fields.size() < 7) continue;
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    out.push_back({unescapeMountField(fields[4]), unescapeMountField(fields[dash + 1])});
  }
  return out;
}

std::vector<mountEntry> mountTable() {
  auto text = base::readFile("/proc/self/mountinfo", 16 << 20);
  return text ? parseMountInfo(*text) : std::vector<mountEntry>{};
}

bool mountedAtOrBelow(const std::vector<mountEntry>& table, std::string_view folder) {
  for (const mountEntry& entry : table) {
    if (entry.point == folder) return true;
    if (entry.point.size() > folder.size() && entry.point.starts_with(folder) && entry.point[folder.size()] == '/')
      return true;
  }
  return false;
}

// [SECTION] Clearing

base::Status clearMountpoint(const std::string& folder) {
  if (mountedAtOrBelow(mountTable(), folder)) return base::fail(kStillMounted);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOTCONN) return base::fail(kStillMounted);  // a drive whose server is gone
    if (errno != ENOENT) return base::fail(base::errnoError(base::format("stat %s", folder), errno));
  } else if (!S_ISDIR(info.st_mode)) {
    if (::unlink(folder.c_str()) != 0) return base::fail(base::errnoError(base::format("remove %s", folder), errno));
  } else {
    struct stat parent {};
    if (::lstat(base::dirName(folder).c_str(), &parent) != 0)
      return base::fail(base::errnoError(base::format("stat %s", base::dirName(folder)), errno));
    if (parent.st_dev != info.st_dev) return base::fail(kStillMounted);
    // Each leftover goes the way the local pane deletes: no link followed, no other file
    // system entered, an item holding a mount left whole.
    ZVN_TRY(const std::vector<std::string> names, namesIn(folder));
    for (const std::string& name : names) {
      if (auto removed = removeLocalItem(folder, name); !removed)
        return base::fail(removed.error().is(kHoldsMountedDrive) ? base::Error(kStillMounted) : removed.error());
    }
    if (::chmod(folder.c_str(), 0755) != 0) return base::fail(base::errnoError(base::format("chmod %s", folder), errno));
    return base::ok();
  }
  if (::mkdir(folder.c_str(), 0755) != 0) return base::fail(base::errnoError(base::format("mkdir %s", folder), errno));
  return base::ok();
}

// [SECTION] Unmounting

base::Result<Unmounted> fuseUnmount(const std::string& folder, const unmountOptions& options) {
  auto plain = base::runCapture({options.fusermount, "-u", folder}, options.limit);
  if (!plain) return base::fail(plain.error());
  if (plain->status.success()) return Unmounted::Now;
  if (plain->output.find("busy") == std::string::npos)
    return base::fail(base::format("drive: fusermount -u: %s: %s", plain->status.toString(), plain->output));
  auto lazy = base::runCapture({options.fusermount, "-u", "-z", folder}, options.limit);
  if (!lazy) return base::fail(lazy.error());
  if (lazy->status.success()) return Unmounted::Lazily;
  return base::fail(base::format("drive: fusermount -u -z: %s: %s", lazy->status.toString(), lazy->output));
}

std::vector<std::string> sweepStaleDrives(const std::string& root, const unmountOptions& options) {
  std::vector<std::string> swept;
  struct stat rootInfo {};
  // Only a root that is ours: another user's folder is not this viewer's to sweep.
  if (::lstat(root.c_str(), &rootInfo) != 0 || !S_ISDIR(rootInfo.st_mode) || rootInfo.st_uid != ::geteuid())
    return swept;
  for (const mountEntry& entry : mountTable()) {
    if (entry.type != kDriveMountType) continue;
    if (base::dirName(entry.point) != root) continue;
    struct stat info {};
    if (::stat(entry.point.c_str(), &info) == 0 || errno != ENOTCONN) continue;  // alive, or not a lost one
    auto run = base::runCapture({options.fusermount, "-u", "-z", entry.point}, options.limit);
    if (run && run->status.success()) swept.push_back(entry.point);
  }
  return swept;
}

// [SECTION] Mount points of this process

base::Result<std::string> driveMountpoints::reserve(const std::string& root) {
  std::lock_guard lock(mu_);
  for (int n = 1; n <= kMaxDriveMountpoints; ++n) {
    const std::string path = base::joinPath(root, n == 1 ? std::string("drive") : base::format("drive-%d", n));
    if (held_.insert(path).second) return path;
  }
  return base::fail(base::format("drive: all %d mount points are in use", kMaxDriveMountpoints));
}

void driveMountpoints::release(const std::string& path) {
  std::lock_guard lock(mu_);
  held_.erase(path);
}

driveMountpoints& driveMountpoints::process() {
  static driveMountpoints* points = new driveMountpoints;
  return *points;
}

}  // namespace viewerapp
