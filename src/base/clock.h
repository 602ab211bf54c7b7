// Injectable time.
//
// Product code takes a Clock& (default: systemClock()) and never calls sleep_for or reads
// steady_clock itself where a test must control time. Three clocks:
//   - systemClock(): real time.
//   - ScaledClock(factor): real time running `factor` times faster; OS waits (socket deadlines,
//     condition variables) are shortened accordingly. Tests of long schedules use it.
//   - ManualClock: stands still until the test calls advance(); waits poll it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace base {

using Duration = std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using RealTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time in this clock's frame.
  virtual SteadyTime now() const = 0;
  // Calendar time in this clock's frame.
  virtual WallTime wallNow() const = 0;
  // The real steady-clock instant at which an OS-level wait for `deadline` (this clock's frame)
  // should give up. A clock that cannot map time (ManualClock) returns a short poll instant.
  virtual RealTime realDeadline(SteadyTime deadline) const = 0;

  // Waits until pred() holds (re-checked whenever cv is notified), the deadline on this clock
  // passes, or stop is requested. The lock must be held. Returns pred().
  template <class Predicate>
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, SteadyTime deadline,
                 std::stop_token stop, Predicate pred) {
    while (!pred()) {
      if (stop.stop_requested() || now() >= deadline) return pred();
      cv.wait_until(lock, stop, realDeadline(deadline), pred);
    }
    return true;
  }

  template <class Predicate>
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, Duration timeout,
               std::stop_token stop, Predicate pred) {
    return waitUntil(lock, cv, now() + timeout, std::move(stop), std::move(pred));
  }

  // Sleeps for d on this clock. Returns false when stop was requested first.
  bool sleepFor(Duration d, std::stop_token stop = {});
  bool sleepUntil(SteadyTime deadline, std::stop_token stop = {});
};

Clock& systemClock();

class ScaledClock final : public Clock {
 public:
  // factor > 1 makes time run faster than real time.
  explicit ScaledClock(double factor);
  SteadyTime now() const override;
  WallTime wallNow() const override;
  RealTime realDeadline(SteadyTime deadline) const override;
  double factor() const { return factor_; }

 private:
  double factor_;
  RealTime realStart_;
  WallTime wallStart_;
};

class ManualClock final : public Clock {
 public:
  ManualClock();
  SteadyTime now() const override;
  WallTime wallNow() const override;
  RealTime realDeadline(SteadyTime deadline) const override;
  void advance(Duration d);
  void set(SteadyTime t);

 private:
  std::atomic<int64_t> offset_{0};
  SteadyTime start_;
  WallTime wallStart_;
};

}  // namespace base
