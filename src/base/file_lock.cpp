#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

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
  // that polls: while another waits, a newcomer joins the wait instead of taking the lock first.
  if (!othersWaiting(fd)) {
    ZVN_TRY(const Taken taken, tryLock(fd, lockPath));
    if (taken == Taken::Yes) return lock;
  }
  // Polled rather than blocking, so a holder that never lets go costs a bounded wait.
  enterWaitingRoom(fd);
  const auto deadline = std::chrono::steady_clock::now() + options.wait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kFileLockPoll);
    auto taken = tryLock(fd, lockPath);
    if (!taken) return fail(taken.error());
    if (*taken == Taken::Busy) continue;
    leaveWaitingRoom(fd);
    return lock;
  }
  return fail(Error::wrap(lockPath, kLockBusy));
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets the lock go
}

}  // namespace base
