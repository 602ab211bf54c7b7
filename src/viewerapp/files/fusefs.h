// driveFS: the file system of one mounted network drive. Each file-system callback the kernel
// makes (through libfuse, fusefs_lib.h) becomes one or more remote file calls on the remote
// folder `base`, and its answer the callback's result: 0, a byte count, or a negated errno (EIO
// when a call fails — the drive stays mounted —, ENOENT for what the host says is missing).
//
//   driveFS fs(calls, "C:\\Work\\", clock, timings);   // calls: the session's fsxCalls
//   struct stat st;
//   fs.getattr("/docs/a.txt", &st);        // kFsxStat of "C:\Work/docs/a.txt", then 1 s cached
//
// Paths: a drive path ("/" = the drive's root) maps to a remote path below `base` (drivePath);
// "/.." never leaves the base, and the host always gets "/" as separator below it.
// Caches: attributes for fileTimings::driveAttrCache (a listing fills them for every child, so
// the lookups that follow a listing cost no round trips), also "does not exist"; two generations
// of at most kAttrGeneration entries each instead of evicting one by one. The volume's figures
// for fileTimings::driveVolumeCache. A change the host made through the drive drops the paths it
// touches.
// Handles, open flags and modes are not kept: every call works by path and offset.
// Each callback makes its calls and waits for them (fsx_calls.h), and nothing is left pending
// between callbacks: a write returns once the host has said what it wrote, a refusal is that
// write's EIO, and flush, fsync and release have nothing to wait for.
// Listings leave out what the kernel cannot take or the drive cannot show truly (a name over
// kDriveLongestName bytes, a negative size) and a name that downloads refuse
// (transfer::isRefusedName), and list the rest; the session log hears of it once. A name listed
// twice in one folder is shown once, as its first entry says.
//
// Threads: callbacks arrive concurrently on libfuse's threads and block on their calls. `acMu_`
// guards the attribute cache and `sfMu_` the volume figures; each is a leaf held only for map or
// field access, never during a call.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "viewerapp/files/fsx_calls.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/timings.h"
#include "wire/msg.h"

namespace viewerapp {

// Reports one name of a listing with its attributes (none for "." and ".."); true when the
// kernel's buffer is full and the listing stops.
using driveFiller = std::function<bool(const char* name, const struct stat* attributes)>;

// A line for the session log (what the drive left out of a listing).
using driveLog = std::function<void(const std::string& line)>;
// The names a line about left-out entries quotes, each cut to kDriveQuotedNameBytes
// (quotedNames, peer_listing.h).
inline constexpr size_t kDriveQuotedNames = kQuotedNames;
inline constexpr size_t kDriveQuotedNameBytes = kQuotedNameBytes;

// A generation of the attribute cache is swapped out once it holds more than this many entries.
inline constexpr size_t kAttrGeneration = 4095;

// What a volume of unknown size reports: 4 TiB with 2 TiB free.
inline constexpr int64_t kUnknownVolumeTotal = int64_t{4} << 40;
inline constexpr int64_t kUnknownVolumeFree = int64_t{2} << 40;
inline constexpr unsigned long kDriveBlockBytes = 4096;
inline constexpr fsfilcnt_t kDriveFileSlots = 1'048'576;
inline constexpr unsigned long kDriveLongestName = 255;

inline constexpr mode_t kDriveFolderMode = S_IFDIR | 0755;  // 16877
inline constexpr mode_t kDriveFileMode = S_IFREG | 0644;    // 33188

// The remote path of drive path `path` on `base`: the base without its trailing "/" and "\"
// for the root, else that + "/" + the path cleaned as a slash path (".." stops at the root).
// A base that is nothing but a root ("/", "C:\") keeps its separator.
std::string drivePath(std::string_view base, std::string_view path);

struct attrCacheEntry {
  bool exists = false;
  bool isDir = false;
  int64_t size = 0;
  int64_t mtime = 0;  // Unix seconds
  base::SteadyTime at{};
};

class driveFS {
 public:
  driveFS(std::shared_ptr<fsxCalls> calls, std::string base, base::Clock& clock, fileTimings timings = {},
          driveLog log = {});
  driveFS(const driveFS&) = delete;
  driveFS& operator=(const driveFS&) = delete;

  const std::string& base() const { return base_; }

  int getattr(const char* path, struct stat* out);
  int readdir(const char* path, const driveFiller& fill);
  int statfs(const char* path, struct statvfs* out);
  int read(const char* path, char* buffer, size_t size, off_t offset);
  int write(const char* path, const char* bytes, size_t size, off_t offset);
  int create(const char* path);
  int truncate(const char* path, off_t size);
  int unlink(const char* path);
  int mkdir(const char* path);
  int rmdir(const char* path);
  int rename(const char* from, const char* to);

 private:
  // One change through fsxErr: 0, or -EIO when it failed; on success the touched paths'
  // attributes are dropped.
  int change(wire::Msg request, std::initializer_list<std::string_view> touched);
  bool cached(const std::string& remote, attrCacheEntry& out);
  void store(const std::string& remote, const attrCacheEntry& entry);
  void invalidate(const std::string& remote);
  void fill(const attrCacheEntry& entry, struct stat* out) const;
  // Tells the session log, once per drive, which entries of a listing were left out.
  void sayLeftOut(std::string_view folder, const std::vector<std::string_view>& names);

  const std::shared_ptr<fsxCalls> calls_;
  const driveLog log_;
  std::atomic<bool> leftOutSaid_{false};  // the session log was told of left-out entries
  const std::string base_;
  base::Clock& clock_;
  const fileTimings timings_;

  std::mutex acMu_;
  std::unordered_map<std::string, attrCacheEntry> ac_;     // (acMu_) the current generation
  std::unordered_map<std::string, attrCacheEntry> acOld_;  // (acMu_) the one before

  std::mutex sfMu_;
  base::SteadyTime sfAt_{};  // (sfMu_) when the figures were fetched; zero: never
  bool sfKnown_ = false;     // (sfMu_)
  int64_t sfFree_ = 0;       // (sfMu_)
  int64_t sfSize_ = 0;       // (sfMu_)
};

}  // namespace viewerapp
