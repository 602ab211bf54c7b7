#include "base/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "base/stdlog.h"
#include "base/syserror.h"

namespace base {
namespace {

tl::unexpected<Error> closeAndFail(int fd, Error error) {
  ::close(fd);
  return fail(std::move(error));
}

// The innermost cause of a chain: the part a person can act on ("permission denied").
const Error& rootCause(const Error& error) {
  const Error* at = &error;
  while (at->cause() != nullptr) at = at->cause();
  return *at;
}

struct NoticeState {
  std::mutex mutex;
  std::set<std::pair<SavedThing, std::string>> told;  // guarded by mutex
  std::vector<SaveFailureNotice> queued;               // guarded by mutex
};

struct ListenerState {
  std::mutex mutex;
  int nextId = 1;                                     // guarded by mutex
  std::map<int, std::function<void()>> listeners;    // guarded by mutex
};

// What a rename that must not replace anything did.
enum class Renamed { Moved, NameTaken, SourceGone };

// Renames from to `to` unless something (of any kind) is at `to` already.
Result<Renamed> renameUnlessTaken(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Renamed::Moved;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    // A file system without the no-replace rename (some network ones): look first, then rename.
    // Another program taking the name in between would lose its copy; the window is narrow, and
    // the preferences, which matter most, are set aside under their lock file.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return Renamed::NameTaken;
    if (errno != ENOENT) return fail(errnoError(format("stat %s", to), errno));
    if (std::rename(from.c_str(), to.c_str()) == 0) return Renamed::Moved;
    error = errno;
  }
  if (error == EEXIST) return Renamed::NameTaken;
  if (error == ENOENT) return Renamed::SourceGone;  // another program moved it first
  return fail(errnoError(format("keep %s aside as %s", from, to), error));
}

NoticeState& notices() {
  static NoticeState* state = new NoticeState;  // never destroyed: saves may fail while the process exits
  return *state;
}

ListenerState& listenerState() {
  static ListenerState* state = new ListenerState;
  return *state;
}

}  // namespace

const Error kBadStoredFile{"not a readable file of ours"};

Result<std::optional<std::string>> readStoredFile(const std::string& path, const StoredFileRules& rules) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int saved = errno;
    if (saved == ENOENT) return std::optional<std::string>();
    if (saved == ELOOP) return fail(errorf("%s is a symbolic link: %w", path, kBadStoredFile));
    if (saved == EACCES || saved == EPERM || saved == EISDIR)
      return fail(errorf("open %s: %s: %w", path, errnoSentinel(saved).text(), kBadStoredFile));
    return fail(errnoError(format("open %s", path), saved));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return closeAndFail(fd, errnoError(format("stat %s", path), errno));
  if (!S_ISREG(info.st_mode)) return closeAndFail(fd, errorf("%s is not a regular file: %w", path, kBadStoredFile));
  if (rules.owner == FileOwner::Us && info.st_uid != ::geteuid())
    return closeAndFail(fd, errorf("%s is owned by another user: %w", path, kBadStoredFile));
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > rules.maxBytes)
    return closeAndFail(fd, errorf("%s is larger than %d bytes: %w", path, rules.maxBytes, kBadStoredFile));
  std::string content;
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return closeAndFail(fd, errnoError(format("read %s", path), errno));
    if (n == 0) break;
    // The file may grow while it is read: the cap holds for what is read, not only for the size.
    if (content.size() + static_cast<size_t>(n) > rules.maxBytes)
      return closeAndFail(fd, errorf("%s is larger than %d bytes: %w", path, rules.maxBytes, kBadStoredFile));
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

std::string badCopyPath(const std::string& path, int index) {
  std::string copy = path + std::string(kBadCopySuffix);
  if (index > 0) copy += "." + std::to_string(index);
  return copy;
}

Status keepBadStoredFile(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return ok();
    return fail(errnoError(format("stat %s", path), errno));
  }
  // A folder is somebody's work, not a file of ours gone bad: it stays where it is.
  if (S_ISDIR(info.st_mode)) return fail(errorf("%s is a folder; it is left in place", path));
  for (int index = 0; index < kMaxBadCopies; ++index) {
    const std::string copy = badCopyPath(path, index);
    // rename moves a link or a FIFO as itself, never what it points to.
    ZVN_TRY(const Renamed renamed, renameUnlessTaken(path, copy));
    if (renamed == Renamed::NameTaken) continue;
    if (renamed == Renamed::Moved) logf("stored file: %s could not be used; it is kept as %s beside it", path, baseName(copy));
    return ok();
  }
  // Every copy is taken: they stay as they are (see the header for why the newest one goes).
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(errnoError(format("remove %s", path), errno));
  logf("stored file: %s could not be used and is removed; the %d copies kept before it (%s to %s) stay", path,
       kMaxBadCopies, baseName(badCopyPath(path, 0)), baseName(badCopyPath(path, kMaxBadCopies - 1)));
  return ok();
}

Status keepUndecodableStoredFile(const std::string& path, const StoredFileRules& rules,
                                 const std::function<bool(std::string_view content)>& decodes) {
  auto read = readStoredFile(path, rules);
  if (!read && !read.error().is(kBadStoredFile)) return fail(read.error());  // it may read next time
  if (read && (!*read || decodes(**read))) return ok();
  return keepBadStoredFile(path);
}

// [SECTION] Failed saves

std::string_view savedThingName(SavedThing thing) {
  switch (thing) {
    case SavedThing::Preferences: return "the preferences";
    case SavedThing::Secrets: return "the saved keys and passwords";
    case SavedThing::WindowGeometry: return "the window's size and place";
    case SavedThing::Theme: return "the colour theme";
    case SavedThing::HomeSettings: return "the home page's recent connections and account";
    case SavedThing::DeviceId: return "this viewer's device id";
  }
  return "a setting";
}

std::string SaveFailureNotice::text() const { return format("Could not save %s: %s", savedThingName(thing), reason); }

void reportSaveFailure(SavedThing thing, const Error& error) {
  logf("save: could not save %s: %s", savedThingName(thing), error.text());
  std::string reason = rootCause(error).text();
  {
    NoticeState& state = notices();
    std::lock_guard lock(state.mutex);
    if (!state.told.emplace(thing, reason).second) return;
    state.queued.push_back({thing, std::move(reason)});
  }
  ListenerState& listeners = listenerState();
  std::lock_guard lock(listeners.mutex);
  for (const auto& [id, listener] : listeners.listeners) listener();
}

std::vector<SaveFailureNotice> takeSaveFailureNotices() {
  NoticeState& state = notices();
  std::lock_guard lock(state.mutex);
  return std::exchange(state.queued, {});
}

SaveFailureListener::SaveFailureListener(std::function<void()> onNotice) {
  ListenerState& listeners = listenerState();
  std::lock_guard lock(listeners.mutex);
  id_ = listeners.nextId++;
  listeners.listeners.emplace(id_, std::move(onNotice));
}

SaveFailureListener::~SaveFailureListener() {
  ListenerState& listeners = listenerState();
  std::lock_guard lock(listeners.mutex);
  listeners.listeners.erase(id_);
}

void resetSaveFailuresForTest() {
  NoticeState& state = notices();
  std::lock_guard lock(state.mutex);
  state.told.clear();
  state.queued.clear();
}

}  // namespace base
