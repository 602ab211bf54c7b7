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
  // Polled rather than blocking, so a holder that never lets go costs a bounded wait.
  const auto deadline = std::chrono::steady_clock::now() + options.wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(errnoError("lock " + lockPath, errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(Error::wrap(lockPath, kLockBusy));
    }
    std::this_thread::sleep_for(kFileLockPoll);
  }
  return lock;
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
