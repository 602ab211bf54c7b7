// WriteTurn: the frame write lock of a WebSocket, with a bounded wait for control frames.
//
// A data write may sit in the kernel for as long as its deadline allows; a close or pong that
// comes meanwhile waits at most its own time limit for the turn instead of hanging behind it.
// A control frame waiting for the turn goes ahead of every data write waiting: a sender that
// writes data back to back (a busy link) would otherwise take the turn again and again while the
// close frame ran out of its time limit and never went out.
// Built on a condition variable because ThreadSanitizer cannot follow std::timed_mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ws {

class WriteTurn {
 public:
  // For a data frame: waits while the turn is taken or a control frame waits for it.
  void acquire() {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !busy_ && controlWaiting_ == 0; });
    busy_ = true;
  }

  // For a control frame, ahead of the data frames waiting.
  void acquireAhead() {
    std::unique_lock lock(mutex_);
    ++controlWaiting_;
    free_.wait(lock, [this] { return !busy_; });
    --controlWaiting_;
    busy_ = true;
  }

  // The same, false when the turn did not come before `deadline` (a real steady-clock instant).
  bool acquireAheadUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ++controlWaiting_;
    const bool taken = free_.wait_until(lock, deadline, [this] { return !busy_; });
    --controlWaiting_;
    if (taken) {
      busy_ = true;
      return true;
    }
    lock.unlock();
    free_.notify_all();  // data writes held back by this wait may go on
    return false;
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    // Waiters differ in what they wait for: wake all, the ones whose turn it is not wait again.
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;        // guarded by mutex_
  int controlWaiting_ = 0;   // guarded by mutex_: control frames waiting for the turn
};

// Releases a turn taken by acquire(), acquireAhead() or a successful acquireAheadUntil() at the
// end of a scope.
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
