/*
 * Keeps window records in memory, loads them on first use and merges changed ones into the file on
 * Flush. Put and PutFrame alter only the map and note the name; flushLocked then reads the file
 * again, lays the noted names over it and swaps the result in by rename. Methods ending in Locked
 * count on the caller holding mutex_. That mutex is not recursive, so a public method that calls
 * another, as OpenMaximized calls Get, must not hold it at that point.
 */
#include "wingeom/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/format.h"
#include "base/stored_file.h"
#include "base/syserror.h"
#include "wingeom/rules.h"

namespace wingeom {

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

constexpr base::StoredFileRules kFileRules{.maxBytes = kMaxFileBytes};

// A failed read and a read that yields no text both end as an empty map, so callers cannot tell
// them apart.
Records readRecords(const std::string& path) {
  auto text = base::readStoredFile(path, kFileRules);
  if (!text || !*text) return {};
  return decodeRecords(**text);
}

// Writes the whole text to the temporary file. The name is predictable, so a symbolic link
// planted there is refused instead of followed.
base::Status writeTemp(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return base::fail(base::errnoError(base::format("create %s", path), errno));
  // The mode given to open is narrowed by the umask and ignored when the file already exists, so
  // it is set again here.
  int failed = ::fchmod(fd, kFileMode) == 0 ? 0 : errno;
  size_t done = 0;
  // write may take fewer bytes than asked, so each round goes on from done. A call interrupted by
  // a signal is repeated, and a return of 0 becomes EIO, which keeps the loop from spinning.
  while (failed == 0 && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = errno;
    else if (n == 0) failed = EIO;
    else done += static_cast<size_t>(n);
  }
  // close can report a write error that came late; an earlier error takes precedence.
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed != 0) return base::fail(base::errnoError(base::format("write %s", path), failed));
  return base::ok();
}


// An empty mode passes through and is later left out of the file; an unknown one becomes windowed,
// so Put takes the size that came with it.
std::string normalisedMode(std::string_view mode) {
  if (mode.empty() || mode == kModeWindowed || mode == kModeMaximized || mode == kModeFullscreen)
    return std::string(mode);
  return std::string(kModeWindowed);
}

}  // namespace

std::string windowsFilePath() {
  const auto config = base::userConfigDir();
  const std::string folder = config && !config->empty() ? base::joinPath(*config, "ZVN") : std::string("ZVN");
  (void)base::makeDirs(folder, kFolderMode);
  return base::joinPath(folder, "windows.json");
}

// Only keeps the callable: no path is worked out and no folder made until an operation needs them.
Store::Store(PathSource path) : pathSource_(std::move(path)) {}

Store::PathSource Store::atPath(std::string path) {
  return [path = std::move(path)] {
    (void)base::makeDirs(base::dirName(path), kFolderMode);
    // Returns a copy and keeps the captured path, because the source is called again after the
    // load, when cachedPath_ is filled.
    return path;
  };
}

void Store::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  records_ = readRecords(pathSource_());
  validAtLoad_.clear();
  // A snapshot of what the file held. Put leaves it alone, so Fresh goes on answering for the
  // start of the run after a record has been stored.
  for (const auto& [name, record] : records_) validAtLoad_[name] = record.Valid();
}

void Store::markDirtyLocked(std::string_view name) {
  dirty_ = true;
  dirtyNames_.emplace(name);
  // Settled at the first change and reused by later flushes until Forget clears it.
  if (!cachedPath_) cachedPath_ = pathSource_();
}

std::optional<Geometry> Store::Get(std::string_view name) {
  if (Requested()) return std::nullopt;
  std::lock_guard lock(mutex_);
  loadLocked();
  const auto found = records_.find(name);
  // An invalid record is not handed out but stays in records_, where Put can still take over its
  // frame.
  if (found == records_.end() || !found->second.Valid()) return std::nullopt;
  return found->second;
}

bool Store::Fresh(std::string_view name) {
  if (Requested()) return true;
  std::lock_guard lock(mutex_);
  loadLocked();
  const auto found = validAtLoad_.find(name);
  return found == validAtLoad_.end() || !found->second;
}

void Store::Put(std::string_view name, Geometry record) {
  record.Mode = normalisedMode(record.Mode);
  std::lock_guard lock(mutex_);
  loadLocked();
  const auto found = records_.find(name);
  const Geometry* old = found == records_.end() ? nullptr : &found->second;
  // With 1040 by 680 on record, a maximised 1920 by 1080 is stored as 1040 by 680 with the mode
  // maximised.
  if (record.Mode == kModeMaximized || record.Mode == kModeFullscreen) {
    // Only the windowed size is worth remembering.
    if (old == nullptr) return;
    record.W = old->W;
    record.H = old->H;
  }
  if (!record.Placed() && old != nullptr) {
    record.X = old->X;
    record.Y = old->Y;
    record.PW = old->PW;
    record.PH = old->PH;
  }
  // Checked after the stored values are filled in, so the test applies to the record as it would
  // be saved.
  if (!record.Valid()) return;
  // An unchanged record leaves the store clean, so repeated calls with the same values cause no
  // file write.
  if (old != nullptr && *old == record) return;
  records_[std::string(name)] = std::move(record);
  markDirtyLocked(name);
}

void Store::PutFrame(std::string_view name, const Rect& frame) {
  if (frame.empty()) return;
  std::lock_guard lock(mutex_);
  loadLocked();
  const auto found = records_.find(name);
  // A frame alone has no size to go with it and would make an invalid record.
  if (found == records_.end()) return;
  Geometry& record = found->second;
  if (record.X == frame.minX && record.Y == frame.minY && record.PW == frame.width() && record.PH == frame.height())
    return;
  record.X = frame.minX;
  record.Y = frame.minY;
  record.PW = frame.width();
  record.PH = frame.height();
  markDirtyLocked(name);
}

void Store::Flush() {
  base::Status flushed;
  {
    std::lock_guard lock(mutex_);
    flushed = flushLocked();
  }
  // Reported outside the lock: the report logs and wakes the windows.
  if (!flushed) base::reportSaveFailure(base::SavedThing::WindowGeometry, base::Error::wrap("wingeom", flushed.error()));
}

base::Status Store::flushLocked() {
  if (!dirty_) return base::ok();
  dirty_ = false;  // a failed write is not retried
  if (!cachedPath_) cachedPath_ = pathSource_();
  const std::string& path = *cachedPath_;
  // What cannot be read or decoded is kept as "windows.json.bad" rather than overwritten.
  ZVN_TRY_VOID(base::keepUndecodableStoredFile(path, kFileRules, recordsDecode));
  // Start from what the file holds now: other processes' names survive.
  Records merged = readRecords(path);
  // The names stay in the set after a flush, so a later flush writes them again with their current
  // records.
  for (const std::string& name : dirtyNames_) {
    const auto found = records_.find(name);
    if (found != records_.end()) merged[name] = found->second;
  }
  const std::string text = encodeRecords(merged);
  // The temporary file sits beside the target because rename replaces a file in one step only
  // within a file system. The process id keeps the files of two processes apart.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  if (auto written = writeTemp(temp, text); !written) {
    ::unlink(temp.c_str());  // no half-written leftovers
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int saved = errno;
    ::unlink(temp.c_str());
    return base::fail(base::errnoError(base::format("rename %s", path), saved));
  }
  return base::ok();
}

void Store::Forget() {
  std::lock_guard lock(mutex_);
  // Worked out before cachedPath_ is cleared below; the source is asked when nothing has been
  // changed yet.
  const std::string path = cachedPath_ ? *cachedPath_ : pathSource_();
  loaded_ = true;  // an empty, loaded store: the file is not read again
  records_.clear();
  validAtLoad_.clear();
  dirty_ = false;
  dirtyNames_.clear();
  cachedPath_.reset();
  ::unlink(path.c_str());
}

void Store::Reset() {
  {
    std::lock_guard lock(resetMutex_);
    // Set before the store is emptied, so a Get that starts in between already finds nothing.
    resetRequested_ = true;
  }
  Forget();
}

bool Store::Requested() const {
  std::lock_guard lock(resetMutex_);
  return resetRequested_;
}

bool Store::OpenMaximized(std::string_view name, std::span<const Rect> screens) {
  if (Requested()) return false;
  const auto record = Get(name);
  if (!record) return true;  // a first start opens maximised
  // With no screens or no recorded frame there is nothing to compare, so the window is not forced
  // to open maximised.
  if (screens.empty() || !record->Placed()) return false;
  return !Usable(record->Frame(), screens);  // the displays changed
}

Store& processStore() {
  // Built at the first call; the language makes that initialisation safe across threads.
  static Store store;
  return store;
}

}  // namespace wingeom
