// Latch: a signal that is set once and then stays set (a run's "done", the birthday punch's
// "raced" and "settled"). set() may be called any number of times from any task; waiters wake
// when it is set or when their deadline on the latch's clock passes. A latch may pass its
// setting on to others (alsoSets), so one task can wait for the first of several events.
//
// Threads: any. mutex_ is a leaf: set() takes the linked latches' locks only after letting go
// of its own.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace punch {

class Latch {
 public:
  explicit Latch(base::Clock& clock) : clock_(clock) {}

  // Sets the latch; true for the call that set it first.
  bool set() {
    std::vector<Latch*> linked;
    {
      std::lock_guard lock(mutex_);
      if (set_) return false;
      set_ = true;
      changed_.notify_all();
      linked.swap(linked_);
    }
    for (Latch* other : linked) other->set();
    return true;
  }

  // Setting this latch sets `other` too (at once when this one is set already). `other` must
  // outlive this latch or its setting.
  void alsoSets(Latch& other) {
    {
      std::lock_guard lock(mutex_);
      if (!set_) {
        linked_.push_back(&other);
        return;
      }
    }
    other.set();
  }

  bool isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

  // Waits until set or `until` on the clock; returns whether it is set.
  bool waitUntil(base::SteadyTime until) {
    std::unique_lock lock(mutex_);
    return clock_.waitUntil(lock, changed_, until, {}, [this] { return set_; });
  }
  bool waitFor(base::Duration limit) { return waitUntil(clock_.now() + limit); }

 private:
  base::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool set_ = false;            // guarded by mutex_
  std::vector<Latch*> linked_;  // guarded by mutex_
};

}  // namespace punch
