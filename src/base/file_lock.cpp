#include "base/file_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/syserror.h"

namespace base {

const Error kLockBusy{"lock is held elsewhere"};

namespace {

enum class Taken { Yes, Busy };

Result<Taken> tryLock(int fd, const std::string& lockPath) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Taken::Yes;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Taken::Busy;
    return fail(errnoError("lock " + lockPath, errno));
  }
}

// The waiting room: while a program waits for the lock, it holds a shared lock on the lock file's
// first byte. That is a lock of the open file (fcntl's, not flock's: the two never meet), so it
// goes with the file and its process like the lock itself.
struct flock firstByte(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return range;
}

void enterWaitingRoom(int fd) {
  struct flock range = firstByte(F_RDLCK);
  (void)::fcntl(fd, F_OFD_SETLK, &range);  // without a room the wait is a plain poll
}

void leaveWaitingRoom(int fd) {
  struct flock range = firstByte(F_UNLCK);
  (void)::fcntl(fd, F_OFD_SETLK, &range);
}

bool othersWaiting(int fd) {
  struct flock range = firstByte(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

// Inotify instances kept, each with its watch, for the next wait on the same lock file. Making
// one is cheap; closing one waits until the kernel's notification readers let go of it (about
// 1.5 ms, far more on a loaded machine), and a waiter would pay that while it holds the lock,
// when two programs that save in turn wait at every save.
class IdleWatches {
 public:
  static IdleWatches& process() {
    static IdleWatches* watches = new IdleWatches;  // never destroyed: a wait may end during exit
    return *watches;
  }

  // A watch kept for the path, or -1; makes room for the one the caller will keep.
  int take(const std::string& lockPath) {
    std::vector<int> closing;
    int found = -1;
    {
      std::lock_guard lock(mu_);
      for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->first != lockPath) continue;
        found = it->second;
        kept_.erase(std::next(it).base());
        break;
      }
      while (found < 0 && kept_.size() >= kMaxKept) {
        closing.push_back(kept_.front().second);
        kept_.erase(kept_.begin());
      }
    }
    for (int fd : closing) ::close(fd);  // not holding any lock file here
    return found;
  }

  void keep(const std::string& lockPath, int fd) {
    std::lock_guard lock(mu_);
    kept_.emplace_back(lockPath, fd);
  }

 private:
  static constexpr size_t kMaxKept = 4;  // the lock files of one program: preferences, home, transfers
  std::mutex mu_;
  std::vector<std::pair<std::string, int>> kept_;  // (mu_) oldest first
};

// Reads every event waiting; false when the watch is gone (its file was removed).
bool drainEvents(int fd) {
  alignas(inotify_event) char events[4096];
  bool standing = true;
  for (;;) {
    const ssize_t got = ::read(fd, events, sizeof events);
    if (got <= 0) return standing;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_IGNORED) standing = false;
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
}

// Wakes a waiter as soon as a holder lets the lock go: the holder closes the lock file, which
// inotify reports. Only a hint, so a missed or spurious wake costs a poll at most; without an
// inotify instance (the per-user limit reached) the waiter just polls.
class ReleaseWatch {
 public:
  explicit ReleaseWatch(const std::string& lockPath) : lockPath_(lockPath), fd_(IdleWatches::process().take(lockPath)) {
    // What a kept watch saw before now is old news; one whose file is gone watches nothing.
    if (fd_ >= 0 && !drainEvents(fd_)) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, lockPath.c_str(), IN_CLOSE_WRITE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ReleaseWatch() {
    if (fd_ < 0) return;
    if (standing_) IdleWatches::process().keep(lockPath_, fd_);
    else ::close(fd_);
  }
  ReleaseWatch(const ReleaseWatch&) = delete;
  ReleaseWatch& operator=(const ReleaseWatch&) = delete;

  // Until the lock file is closed somewhere, or `limit` has passed.
  void wait(Duration limit) {
    if (fd_ < 0) return std::this_thread::sleep_for(limit);
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(std::max<int64_t>(milliseconds, 1))) <= 0) return;
    if (!drainEvents(fd_)) standing_ = false;
  }

 private:
  const std::string lockPath_;
  int fd_;
  bool standing_ = true;  // the watch still watches the file
};

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& lockPath, FileLockOptions options) {
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoError("open " + lockPath, errno));
  FileLock lock(fd);
  if (options.ownOnly) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(errnoError("stat " + lockPath, errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      return fail(Error(lockPath + " is not a file of ours"));
    }
  }
  // A holder that lets the lock go and wants it again at once would win every time against one
  // that waits: while another waits, a newcomer joins the wait and lets the waiters go first.
  const bool othersFirst = othersWaiting(fd);
  if (!othersFirst) {
    ZVN_TRY(const Taken taken, tryLock(fd, lockPath));
    if (taken == Taken::Yes) return lock;
  }
  // Waited for in bounded steps rather than blocking, so a holder that never lets go costs a
  // bounded wait. The watch is made before the next try, so a release in between still wakes.
  enterWaitingRoom(fd);
  ReleaseWatch release(lockPath);
  const auto ownDeadline = std::chrono::steady_clock::now() + options.wait;
  for (bool tryNow = !othersFirst;; tryNow = true) {
    const auto deadline = options.waitsEnd == nullptr ? ownDeadline : std::min(ownDeadline, options.waitsEnd->load());
    const auto now = std::chrono::steady_clock::now();
    // A wait that ends has tried once at least, also when it ends before its first step.
    if (tryNow || now >= deadline) {
      ZVN_TRY(const Taken taken, tryLock(fd, lockPath));
      if (taken == Taken::Yes) {
        leaveWaitingRoom(fd);
        return lock;
      }
    }
    if (now >= deadline) break;
    release.wait(std::min<Duration>(kFileLockPoll, deadline - now));
  }
  return fail(Error::wrap(lockPath, kLockBusy));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

void FileLock::release() {
  if (fd_ < 0) return;
  // Unlocked before the close, whose notice wakes the waiters: they find the lock free.
  (void)::flock(fd_, LOCK_UN);
  ::close(std::exchange(fd_, -1));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace base
