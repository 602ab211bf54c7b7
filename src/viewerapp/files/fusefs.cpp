// driveFS: the drive's callbacks over the remote file calls, the path mapping and both caches.
#include "viewerapp/files/fusefs.h"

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

driveFS::driveFS(driveSend send, std::string base, base::Clock& clock, fileTimings timings, driveLimits limits,
                 driveLog log)
    : send_(std::move(send)),
      log_(std::move(log)),
      base_(std::move(base)),
      clock_(clock),
      timings_(timings),
      ahead_(send_, clock, [&] {
        readAheadLimits readAhead = limits.readAhead;
        readAhead.freshFor = timings.driveAttrCache;
        return readAhead;
      }()),
      behind_(send_, limits.writeBehind, [this](const std::string& remote) { invalidate(remote); }) {}

base::Result<wire::Msg> driveFS::call(wire::Msg request) { return send_(std::move(request))->wait(); }

void driveFS::settle(const std::string& remote) { (void)behind_.settle(remote, driveWriteBehind::Report::Keep); }

base::Result<wire::Msg> driveFS::ask(wire::Msg request) {
  ZVN_TRY(wire::Msg reply, call(std::move(request)));
  ZVN_TRY_VOID(fsxHostStatus(reply));
  return reply;
}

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
  settle(remote);  // the size the writes in flight make
  attrCacheEntry entry;
  if (!cached(remote, entry)) {
    auto reply = call(fsxRequest(wire::kind::kFsxStat, remote));
    if (!reply) return -EIO;
    auto stat = fsxStatOf(*reply);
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
  behind_.settleAll();  // the sizes the writes in flight make
  auto reply = call(fsxRequest(wire::kind::kFsxReadDir, remote));
  // Not fsxEntriesOf, which refuses a listing with a negative size whole: here such an entry
  // is left out and the rest listed.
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
    auto reply = ask(fsxRequest(wire::kind::kFsxStatFs, drivePath(base_, path)));
    if (reply) {
      total = reply->Total;
      free = reply->Free;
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
  settle(remote);  // read what was written
  attrCacheEntry entry;
  std::optional<int64_t> knownSize;
  if (cached(remote, entry) && entry.exists && !entry.isDir) knownSize = entry.size;
  return ahead_.read(remote, buffer, size, offset, knownSize);
}

int driveFS::write(const char* path, const char* bytes, size_t size, off_t offset) {
  if (offset < 0 || size > static_cast<size_t>(kFsxMaxPieceBytes)) return -EINVAL;
  const std::string remote = drivePath(base_, path);
  ahead_.forget(remote);
  return behind_.write(remote, std::string(bytes, size), offset);
}

int driveFS::flush(const char* path) {
  return behind_.settle(drivePath(base_, path), driveWriteBehind::Report::Failures);
}

int driveFS::fsync(const char* path) { return flush(path); }

// [SECTION] Changes

int driveFS::change(wire::Msg request, std::initializer_list<std::string_view> touched) {
  // The change comes after every write sent before it (a renamed or removed folder may hold the
  // files written), and what was read ahead of the paths is no longer theirs.
  behind_.settleAll();
  for (std::string_view remote : touched) ahead_.forget(std::string(remote));
  if (request.Kind == wire::kind::kFsxRename || request.Kind == wire::kind::kFsxRmdir) ahead_.forgetAll();
  const bool done = static_cast<bool>(ask(std::move(request)));
  // Dropped either way: a call that failed may still have changed something on the host.
  for (std::string_view remote : touched) invalidate(std::string(remote));
  return done ? 0 : -EIO;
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
