// driveFS: the drive's callbacks over the remote file calls, the path mapping and both caches.
#include "viewerapp/files/fusefs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "transfer/transfer.h"
#include "viewerapp/files/fsx_replies.h"
#include "wire/message_kinds.h"

namespace viewerapp {

namespace {

std::string_view stripSeparators(std::string_view text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  return text;
}

bool isDriveLetter(std::string_view text) {
  return text.size() == 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// A name of a listing that can stand as one element of a drive path.
bool usableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void setTimes(struct stat* out, int64_t mtime) {
  if (mtime <= 0) return;
  out->st_atim = {static_cast<time_t>(mtime), 0};
  out->st_mtim = {static_cast<time_t>(mtime), 0};
  out->st_ctim = {static_cast<time_t>(mtime), 0};
  // Linux's struct stat has no birth time; statx reports it from the file system, not from here.
}

}  // namespace

std::string drivePath(std::string_view base, std::string_view path) {
  const std::string_view stripped = stripSeparators(base);
  std::string rooted(1, '/');
  rooted += path;  // not "/" + path: GCC 12's -Wrestrict misreads that in optimised builds
  std::string cleaned = transfer::cleanPath(rooted);
  while (!cleaned.empty() && cleaned.front() == '/') cleaned.erase(0, 1);
  if (cleaned.empty() || cleaned == ".") {
    // A root keeps its separator: "" would be the host's drive list and "C:" a drive's current
    // folder, not its root.
    if (stripped.empty() && !base.empty()) return std::string(1, base.front());
    if (isDriveLetter(stripped)) return std::string(stripped) + "\\";
    return std::string(stripped);
  }
  return std::string(stripped) + "/" + cleaned;
}

driveFS::driveFS(std::shared_ptr<fsxCalls> calls, std::string base, base::Clock& clock, fileTimings timings,
                 driveLog log)
    : calls_(std::move(calls)), log_(std::move(log)), base_(std::move(base)), clock_(clock), timings_(timings) {}

// [SECTION] Attribute cache

bool driveFS::cached(const std::string& remote, attrCacheEntry& out) {
  const base::SteadyTime now = clock_.now();
  std::lock_guard lock(acMu_);
  for (auto* generation : {&ac_, &acOld_}) {
    auto found = generation->find(remote);
    if (found == generation->end()) continue;
    if (now - found->second.at > timings_.driveAttrCache) continue;
    out = found->second;
    return true;
  }
  return false;
}

void driveFS::store(const std::string& remote, const attrCacheEntry& entry) {
  attrCacheEntry stamped = entry;
  stamped.at = clock_.now();
  std::lock_guard lock(acMu_);
  if (ac_.size() > kAttrGeneration) {
    acOld_ = std::move(ac_);
    ac_ = {};
    ac_.reserve(kAttrGeneration + 1);
  }
  ac_[remote] = stamped;
}

void driveFS::invalidate(const std::string& remote) {
  std::lock_guard lock(acMu_);
  ac_.erase(remote);
  acOld_.erase(remote);
}

void driveFS::fill(const attrCacheEntry& entry, struct stat* out) const {
  std::memset(out, 0, sizeof(*out));
  if (entry.isDir) {
    out->st_mode = kDriveFolderMode;
    out->st_nlink = 2;
  } else {
    out->st_mode = kDriveFileMode;
    out->st_nlink = 1;
    out->st_size = entry.size;
  }
  setTimes(out, entry.mtime);
}

// [SECTION] Looking

int driveFS::getattr(const char* path, struct stat* out) {
  const std::string remote = drivePath(base_, path);
  attrCacheEntry entry;
  if (!cached(remote, entry)) {
    auto stat = calls_->fsxStatTimed(remote);
    if (!stat) return -EIO;
    entry = attrCacheEntry{.exists = stat->exists, .isDir = stat->isDir, .size = stat->size, .mtime = stat->mtime};
    store(remote, entry);
  }
  if (!entry.exists) return -ENOENT;
  fill(entry, out);
  return 0;
}

int driveFS::readdir(const char* path, const driveFiller& fill) {
  const std::string remote = drivePath(base_, path);
  // Not fsxReaddir, which refuses a listing with a negative size whole: here such an entry is
  // left out and the rest listed.
  auto reply = calls_->fsxCall(fsxRequest(wire::kind::kFsxReadDir, remote));
  if (!reply || !fsxHostStatus(*reply)) return -EIO;
  if (fill(".", nullptr) || fill("..", nullptr)) return 0;
  const std::string folder(stripSeparators(remote));
  std::vector<std::string_view> leftOut;
  // A name the kernel is given twice in one folder would show as two files of one name, and a
  // lookup finds only one of them: the first entry of a name decides for it.
  std::unordered_set<std::string_view> seen;
  seen.reserve(reply->Entries.size());
  for (const wire::DirEntry& item : reply->Entries) {
    if (!usableName(item.Name)) continue;  // a name that cannot be one element of a path
    if (!seen.insert(item.Name).second) continue;
    // One entry the kernel would refuse must not cost the folder its other entries; a name that
    // downloads refuse does not reach this side through the drive either.
    if (item.Name.size() > kDriveLongestName || item.Size < 0 || transfer::isRefusedName(item.Name)) {
      leftOut.push_back(item.Name);
      continue;
    }
    const attrCacheEntry entry{.exists = true, .isDir = item.IsDir, .size = item.Size, .mtime = item.Mtime};
    store(folder + "/" + item.Name, entry);
    struct stat attributes;
    this->fill(entry, &attributes);
    if (fill(item.Name.c_str(), &attributes)) break;
  }
  if (!leftOut.empty()) sayLeftOut(path, leftOut);
  return 0;
}

void driveFS::sayLeftOut(std::string_view folder, const std::vector<std::string_view>& names) {
  if (!log_ || leftOutSaid_.exchange(true)) return;
  log_(base::format("drive: %d item(s) of %s are not shown — a name longer than %d bytes, a name a download would "
                    "refuse, or a negative size: %s",
                    names.size(), base::shownText(folder, kDriveQuotedNameBytes), kDriveLongestName, quotedNames(names)));
}

int driveFS::statfs(const char* path, struct statvfs* out) {
  int64_t total = 0;
  int64_t free = 0;
  bool fresh = false;
  {
    std::lock_guard lock(sfMu_);
    if (sfKnown_ && clock_.now() - sfAt_ < timings_.driveVolumeCache) {
      total = sfSize_;
      free = sfFree_;
      fresh = true;
    }
  }
  if (!fresh) {
    auto volume = calls_->fsxStatfs(drivePath(base_, path));
    if (volume) {
      total = volume->total;
      free = volume->free;
      std::lock_guard lock(sfMu_);
      sfKnown_ = true;
      sfAt_ = clock_.now();
      sfSize_ = total;
      sfFree_ = free;
    }
  }
  if (total <= 0) {
    total = kUnknownVolumeTotal;
    free = kUnknownVolumeFree;
  }
  free = std::clamp<int64_t>(free, 0, total);
  std::memset(out, 0, sizeof(*out));
  out->f_bsize = kDriveBlockBytes;
  out->f_frsize = kDriveBlockBytes;
  out->f_blocks = static_cast<fsblkcnt_t>(total / static_cast<int64_t>(kDriveBlockBytes));
  out->f_bfree = static_cast<fsblkcnt_t>(free / static_cast<int64_t>(kDriveBlockBytes));
  out->f_bavail = out->f_bfree;
  out->f_files = kDriveFileSlots;
  out->f_ffree = kDriveFileSlots;
  out->f_namemax = kDriveLongestName;
  return 0;
}

// [SECTION] Bytes

int driveFS::read(const char* path, char* buffer, size_t size, off_t offset) {
  if (offset < 0 || size > static_cast<size_t>(kFsxMaxPieceBytes)) return -EINVAL;
  const std::string remote = drivePath(base_, path);
  size_t filled = 0;
  while (filled < size) {
    const size_t missing = size - filled;
    auto bytes = calls_->fsxRead(remote, offset + static_cast<int64_t>(filled), static_cast<int64_t>(missing));
    if (!bytes) return -EIO;     // also when some bytes were read already
    if (bytes->empty()) break;   // the end of the file
    // A host that sends more than was asked for gives no more than the buffer holds.
    const size_t taken = std::min(bytes->size(), missing);
    std::memcpy(buffer + filled, bytes->data(), taken);
    filled += taken;
  }
  return static_cast<int>(filled);
}

int driveFS::write(const char* path, const char* bytes, size_t size, off_t offset) {
  if (offset < 0 || size > static_cast<size_t>(kFsxMaxPieceBytes)) return -EINVAL;
  const std::string remote = drivePath(base_, path);
  size_t sent = 0;
  while (sent < size) {
    const size_t left = size - sent;
    auto written = calls_->fsxWrite(remote, offset + static_cast<int64_t>(sent), std::string(bytes + sent, left));
    if (!written || *written <= 0) return -EIO;
    // A host that claims more than it was sent has written all it was sent.
    sent += static_cast<size_t>(std::min<int64_t>(*written, static_cast<int64_t>(left)));
  }
  invalidate(remote);
  return static_cast<int>(size);
}

// [SECTION] Changes

int driveFS::change(wire::Msg request, std::initializer_list<std::string_view> touched) {
  if (!calls_->fsxErr(std::move(request))) return -EIO;
  for (std::string_view remote : touched) invalidate(std::string(remote));
  return 0;
}

int driveFS::create(const char* path) {
  const std::string remote = drivePath(base_, path);
  return change(fsxRequest(wire::kind::kFsxCreate, remote), {remote});
}

int driveFS::truncate(const char* path, off_t size) {
  if (size < 0) return -EINVAL;
  const std::string remote = drivePath(base_, path);
  return change(fsxTruncateRequest(remote, size), {remote});
}

int driveFS::unlink(const char* path) {
  const std::string remote = drivePath(base_, path);
  return change(fsxRequest(wire::kind::kFsxUnlink, remote), {remote});
}

int driveFS::mkdir(const char* path) {
  const std::string remote = drivePath(base_, path);
  return change(fsxRequest(wire::kind::kFsxMkdir, remote), {remote});
}

int driveFS::rmdir(const char* path) {
  const std::string remote = drivePath(base_, path);
  return change(fsxRequest(wire::kind::kFsxRmdir, remote), {remote});
}

int driveFS::rename(const char* from, const char* to) {
  const std::string source = drivePath(base_, from);
  const std::string target = drivePath(base_, to);
  return change(fsxRenameRequest(source, target), {source, target});
}

}  // namespace viewerapp
