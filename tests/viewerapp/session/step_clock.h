// A manual clock for loops that wait on the session clock: every deadline a wait aims at is
// noted, so a test moves time exactly to the moment the waiting loop wakes, once it waits. A
// waiting loop asks again every few milliseconds (the manual clock's poll); a deadline nobody
// asked for lately belongs to a loop that has ended and is not stepped to.
#pragma once

#include <chrono>
#include <mutex>
#include <map>
#include <thread>

#include "base/clock.h"

namespace viewerapp::testing_support {

class StepClock final : public base::Clock {
 public:
  base::SteadyTime now() const override { return manual_.now(); }
  base::WallTime wallNow() const override { return manual_.wallNow(); }
  base::RealTime realDeadline(base::SteadyTime deadline) const override {
    {
      std::lock_guard lock(mutex_);
      if (deadline > manual_.now()) waits_[deadline] = std::chrono::steady_clock::now();
    }
    return manual_.realDeadline(deadline);
  }
  // Forgets every wait noted so far (the loops that waited have ended).
  void forget() {
    std::lock_guard lock(mutex_);
    waits_.clear();
  }
  // Whether a loop waits for a time ahead now.
  bool waiting() const {
    std::lock_guard lock(mutex_);
    const auto fresh = std::chrono::steady_clock::now() - kLiveWait;
    for (const auto& [deadline, seen] : waits_) {
      if (deadline > manual_.now() && seen >= fresh) return true;
    }
    return false;
  }
  // Moves to the earliest wait ahead, once one is there (at most `limit` of real time).
  bool stepToNextWait(base::Duration limit = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        const auto fresh = std::chrono::steady_clock::now() - kLiveWait;
        std::erase_if(waits_, [&](const auto& wait) { return wait.first <= manual_.now() || wait.second < fresh; });
        if (!waits_.empty()) {
          manual_.set(waits_.begin()->first);
          return true;
        }
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void advance(base::Duration d) { manual_.advance(d); }

 private:
  base::ManualClock manual_;
  mutable std::mutex mutex_;
  // A deadline asked for within this much real time counts as a loop waiting for it.
  static constexpr auto kLiveWait = std::chrono::milliseconds(100);
  // Deadline → when a wait last asked for it (real time). Guarded by mutex_.
  mutable std::map<base::SteadyTime, std::chrono::steady_clock::time_point> waits_;
};

}  // namespace viewerapp::testing_support
