// WriteTurn: the frame write lock of a WebSocket, with a bounded wait for control frames.
//
// A data write may sit in the kernel for as long as its deadline allows; a close or pong that
// comes meanwhile waits at most its own time limit for the turn instead of hanging behind it.
// Built on a condition variable because ThreadSanitizer cannot follow std::timed_mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ws {

class WriteTurn {
 public:
  void acquire() {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !busy_; });
    busy_ = true;
  }

  // False when the turn did not come before `deadline` (a real steady-clock instant).
  bool acquireUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_until(lock, deadline, [this] { return !busy_; })) return false;
    busy_ = true;
    return true;
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;  // guarded by mutex_
};

// Releases a turn taken by acquire() or a successful acquireUntil() at the end of a scope.
class TurnHolder {
 public:
  explicit TurnHolder(WriteTurn& turn) : turn_(turn) {}
  ~TurnHolder() { turn_.release(); }
  TurnHolder(const TurnHolder&) = delete;
  TurnHolder& operator=(const TurnHolder&) = delete;

 private:
  WriteTurn& turn_;
};

}  // namespace ws
