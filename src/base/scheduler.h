// One timer thread for many timers.
//
// Callbacks run on the scheduler's own thread, one at a time, and must be short: anything that
// does I/O starts a task. Cancelling is safe from any thread, also from inside a callback; a
// cancelled timer never fires afterwards (cancel waits for a callback that is running now,
// unless it is called from that very callback).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace base {

using TimerId = uint64_t;

class Scheduler {
 public:
  explicit Scheduler(Clock& clock = systemClock());
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  TimerId runAt(SteadyTime when, std::function<void()> callback);
  TimerId runAfter(Duration delay, std::function<void()> callback);
  // Fires first after `interval`, then every `interval` (measured from each planned time).
  TimerId runEvery(Duration interval, std::function<void()> callback);
  // Returns true when the timer was still planned.
  bool cancel(TimerId id);

  Clock& clock() { return clock_; }

  // The process-wide scheduler on the system clock.
  static Scheduler& shared();

 private:
  struct Timer {
    SteadyTime when;
    Duration interval;  // zero for one-shot timers
    std::function<void()> callback;
  };
  void loop(std::stop_token stop);
  // Stops the timer thread and waits for it; timers can still be planned and cancelled (they
  // never fire).
  void halt();

  Clock& clock_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  TimerId running_ = 0;
  std::thread::id loopThread_;
  std::jthread thread_;
};

}  // namespace base
