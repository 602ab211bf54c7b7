// An advisory lock between processes: flock(2) on a small file of its own, beside the data it
// guards, so that two programs running a load-merge-write cycle on one shared file take turns
// instead of each writing back what it read before the other's write.
//
//   auto lock = base::FileLock::acquire(path + ".lock", {.wait = 2s});
//   if (!lock) ...;  // held elsewhere for longer than the wait, or the lock file is not usable
//   ... read, merge, write ...
//   // the lock goes with the object (and with the process, should it die holding it)
//
// A waiter wakes when a holder lets go (inotify on the lock file, with a short poll behind it);
// while one waits, a program that asks for the lock anew waits its turn too rather than taking
// the lock first, so one that saves again and again cannot keep another out.
//
// The lock file is opened without following a symbolic link and, with `ownOnly` (a folder other
// users can write to), only when it is a regular file of ours; it is never removed, so every
// program locks the same file. Any thread; the lock belongs to the open file, so two objects in
// one process exclude each other as well.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "base/clock.h"
#include "base/result.h"

namespace base {

inline constexpr Duration kFileLockPoll = std::chrono::milliseconds(5);

// When an owner's waits for its lock must end at the latest, whatever their own `wait` says (the
// process is about to end); time_point::max() while there is no such end. Read at every step of
// a wait, so a wait already under way ends by then too.
using LockWaitsEnd = std::atomic<std::chrono::steady_clock::time_point>;
inline constexpr std::chrono::steady_clock::time_point kNoLockWaitsEnd = std::chrono::steady_clock::time_point::max();

struct FileLockOptions {
  Duration wait = std::chrono::seconds(2);  // how long another holder is waited for
  bool ownOnly = false;                     // refuse a lock file of another user
  const LockWaitsEnd* waitsEnd = nullptr;   // an earlier end of the wait, set from elsewhere
};

// The error of a lock still held elsewhere when the wait ran out ("lock is held elsewhere").
extern const Error kLockBusy;

class FileLock {
 public:
  static Result<FileLock> acquire(const std::string& lockPath, FileLockOptions options = {});

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  void release();
  int fd_ = -1;
};

}  // namespace base
